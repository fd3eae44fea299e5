// sonbridge-host with file and folder names outside the ANSI code page:
// Japanese and accented names for the WAV files it plays and records, the
// settings file, the plug-in given with --plugin and the folder the program
// itself sits in. The names reach it on the wide command line and come
// back in its output as UTF-8.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_module.h"
#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/wav_file.h"

namespace {

using namespace sonbridge_host;

// Written as UTF-8 bytes so that the source's own encoding cannot matter.
const std::string kJapaneseFolder = "\xe9\x9f\xb3\xe6\xa5\xbd\xe3\x81\xae\xe9\x83\xa8\xe5\xb1\x8b";  // 音楽の部屋
// An escape such as \xb3 takes in each hex digit that follows it; the dot of ".wav" is no hex
// digit, so the byte ends there.
const std::string kToneFile = "\xe3\x83\x88\xe3\x83\xbc\xe3\x83\xb3.wav";                         // トーン.wav
const std::string kTakeFile = "\xe9\x8c\xb2\xe9\x9f\xb3\xe3\x83\x86\xe3\x82\xa4\xe3\x82\xaf.wav";   // 録音テイク.wav
const std::string kSettingsFile = "\xe8\xa8\xad\xe5\xae\x9a.txt";                                  // 設定.txt
// The literal is split after \xaf and \xb6 because the next letters, c and d, are hex digits:
// unsplit, "\xafc" would be read as one escape too large for a char. The compiler joins the pieces
// again.
const std::string kAccentedFolder = "Caf\xc3\xa9 \xc3\x9cn\xc3\xaf" "c\xc3\xb6" "de";                 // Café Ünïcöde
const std::string kPluginFolder = "\xe3\x83\x97\xe3\x83\xa9\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3";  // プラグイン

// Compares bytes, so a name in the output matches only if it comes back in exactly the UTF-8 that
// was passed in.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder tree of the test's own, removed with everything in it.
class UnicodeFolders : public ::testing::Test {
 protected:
  // The root must be made first, since CreateDirectoryW creates only the last part of a path. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    root = scratchPath("unicode");
    ASSERT_TRUE(makeFolder(root));
    japanese = root + "\\" + kJapaneseFolder;
    accented = root + "\\" + kAccentedFolder;
    ASSERT_TRUE(makeFolder(japanese));
    ASSERT_TRUE(makeFolder(accented));
  }
  // GoogleTest calls this even when an ASSERT in SetUp or the test body failed, so root is set
  // before the first check there.
  void TearDown() override { removeTree(widen(root)); }

  // A folder that is already there counts as success, so a tree left by an interrupted run doesn't
  // fail SetUp.
  static bool makeFolder(const std::string& path) {
    return CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  static bool copy(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace a file that already exists.
    return CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE) != 0;
  }
  // Works depth first, because RemoveDirectoryW removes only an empty folder: files are deleted
  // and subfolders recursed into before the folder itself goes. Results aren't checked, so a file
  // still in use stays behind, with the folders above it, without failing the test.
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // Both entries are reported as directories; following "." would recurse into the same
        // folder without end, and ".." would climb out of the test's tree.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &entry));
      // The search holds the folder open, so it has to be closed before the folder can be removed.
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::string root, japanese, accented;
};

TEST_F(UnicodeFolders, AJapaneseNamedWavPlaysAndRecordsIntoAJapaneseNamedFile) {
  WavAudio tone;
  tone.channels = 2;
  tone.sampleRate = 48000;
  for (int n = 0; n < 9600; ++n) {
    // A square wave with a period of 96 frames, 500 Hz at 48000 Hz. Multiplying by 65536 puts the
    // 16-bit level in the upper half of the 32-bit sample, so a 16-bit file holds it exactly.
    const int32_t s = static_cast<int32_t>((n % 96 < 48 ? 8000 : -8000)) * 65536;
    tone.samples.push_back(s);
    tone.samples.push_back(s);
  }
  const std::string played = japanese + "\\" + kToneFile;
  const std::string recorded = japanese + "\\" + kTakeFile;
  std::string error;
  ASSERT_TRUE(writeWavFile(played, tone, error)) << error;

  // The 9600 frames are 0.2 seconds, or exactly four blocks of 2400. No --seconds is given, so the
  // length of the recording has to follow from the file played.
  const ToolRun run = runHostTool({"--play", played, "--record", recorded, "--rate", "48000",
                                   "--frame-size", "2400"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "playing " + played)) << run.out;
  EXPECT_TRUE(has(run.out, "recording         " + recorded + ": 9600 frames")) << run.out;

  WavAudio audio;
  int64_t clipped = 0;
  ASSERT_TRUE(readWavFile(recorded, audio, clipped, error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.frames(), 9600) << "as long as the file played";
}

TEST_F(UnicodeFolders, SettingsAreSavedAndLoadedUnderAccentedAndJapaneseNames) {
  const std::string settings = accented + "\\" + kSettingsFile;
  // Zero seconds is enough here, as only the settings matter. The rate and frame size are given in
  // this run alone.
  const ToolRun saved = runHostTool({"--rate", "48000", "--frame-size", "2400", "--seconds", "0",
                                     "--save", settings});
  ASSERT_TRUE(saved.finished);
  ASSERT_EQ(saved.exitCode, exit_code::kDone) << saved.out << saved.err;
  EXPECT_TRUE(has(saved.out, "saved the settings records in " + settings)) << saved.out;
  // Neither --rate nor --frame-size is passed, so the 2400 frames checked below have to come from
  // the loaded file.
  const ToolRun loaded = runHostTool({"--load", settings, "--seconds", "0"});
  ASSERT_TRUE(loaded.finished);
  ASSERT_EQ(loaded.exitCode, exit_code::kDone) << loaded.out << loaded.err;
  EXPECT_TRUE(has(loaded.out, "frame size        2400 frames")) << loaded.out;
}

TEST_F(UnicodeFolders, ThePluginAndTheProgramAreFoundInFoldersOfAnyName) {
  const std::string pluginFolder = accented + "\\" + kPluginFolder;
  ASSERT_TRUE(makeFolder(pluginFolder));
  const std::string plugin = pluginFolder + "\\sonbridge.dll";
  // executableFolder() is joined to the file name without a backslash, so its result has to end in
  // one.
  ASSERT_TRUE(copy(executableFolder() + "sonbridge.dll", plugin));
  const ToolRun listed = runHostTool({"--plugin", plugin, "--list", "--backend", "directsound"});
  ASSERT_TRUE(listed.finished);
  EXPECT_EQ(listed.exitCode, exit_code::kDone) << listed.out << listed.err;
  // The full path is expected, which tells the copy in the test's folder from the sonbridge.dll
  // beside the test.
  EXPECT_TRUE(has(listed.out, "Plug-in " + plugin + ", version ")) << listed.out;

  // The program in a Japanese folder finds the plug-in beside itself.
  const std::string program = japanese + "\\sonbridge-host.exe";
  ASSERT_TRUE(copy(executableFolder() + "sonbridge-host.exe", program));
  // The DLL goes into the same folder as the program, and the runs below pass no --plugin; the
  // path printed by --version shows which DLL was found.
  ASSERT_TRUE(copy(executableFolder() + "sonbridge.dll", japanese + "\\sonbridge.dll"));
  const ToolRun version = runHostToolAt(program, {"--version"});
  ASSERT_TRUE(version.finished);
  EXPECT_EQ(version.exitCode, exit_code::kDone) << version.err;
  EXPECT_TRUE(has(version.out, "plug-in " + japanese + "\\sonbridge.dll: version ")) << version.out;
  // --version only has to name the plug-in; this run goes further and has to finish a tone command
  // with it from that folder.
  const ToolRun played = runHostToolAt(program, {"--tone", "440", "--seconds", "0"});
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.exitCode, exit_code::kDone) << played.out << played.err;
}

TEST_F(UnicodeFolders, AMissingFileIsNamedInTheMessage) {
  // Another test writes a file under this very name, so its absence here depends on TearDown
  // having removed that test's tree.
  const std::string absent = japanese + "\\" + kToneFile;
  const ToolRun run = runHostTool({"--play", absent});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kFile);
  EXPECT_TRUE(has(run.err, "cannot open " + absent + ": ")) << run.err;
}

}  // namespace
