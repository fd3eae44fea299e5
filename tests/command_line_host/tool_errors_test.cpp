// sonbridge-host.exe refusing what it cannot do: each error the user can
// meet, with its exit code and a message that says what to do, and never a
// crash or a hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/command_line_host/tool_process.h"
#include "host/plugin_module.h"
#include "tools/sonbridge-host/exit_codes.h"

namespace {

using namespace sonbridge_host;

// Builds a mono 8000 Hz WAV file in memory with `dataBytes` zero bytes as its sound. The tag and
// the bit depth are written as given, even when the tool does not support them, which is how the
// refused files below are made.
std::string wavWithFormat(uint16_t tag, uint16_t bits, uint32_t dataBytes) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    // Writes the lowest byte first, as RIFF files need: le(8000, 4) gives 40 1F 00 00.
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Four-bit samples give 4 / 8 = 0, so the block size is raised to one byte.
  const uint16_t align = static_cast<uint16_t>(bits / 8 ? bits / 8 : 1);
  std::string fmt = le(tag, 2) + le(1, 2) + le(8000, 4) + le(8000 * align, 4) + le(align, 2) + le(bits, 2);
  std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(dataBytes, 4) + std::string(dataBytes, '\0');
  // The RIFF size leaves out the tag and the size field themselves. With 4 data bytes the body is
  // 4 + 8 + 16 + 8 + 4 = 40 bytes.
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string systemDll(const char* name) {
  char folder[MAX_PATH] = {};
  // The returned length leaves out the terminating null, so the string takes just the path.
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length) + "\\" + name;
}

// A copy of a 32-bit DLL whose header says it was built for `machine`.
std::string dllFor(const std::string& name, uint16_t machine) {
  const std::string path = scratchPath(name);
  // FALSE lets the copy replace a file of the same name.
  CopyFileA((executableFolder() + "foreign_effect.dll").c_str(), path.c_str(), FALSE);
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return path;
  uint8_t at[4] = {};
  // Offset 60 of a DOS header holds the position of the PE header, four bytes with the lowest
  // first.
  std::fseek(file, 60, SEEK_SET);
  if (std::fread(at, 1, 4, file) == 4) {
    const long pe = at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24;
    const uint8_t bytes[2] = {static_cast<uint8_t>(machine), static_cast<uint8_t>(machine >> 8)};
    // The machine field follows the four-byte PE signature, hence the 4. The seek is also needed
    // because C requires a reposition between reading and writing one stream. For 0x8664 the bytes
    // written are 64 86.
    std::fseek(file, pe + 4, SEEK_SET);
    std::fwrite(bytes, 1, 2, file);
  }
  std::fclose(file);
  return path;
}

// One run of the tool: `what` only labels a failure, `args` leave out the program's own name, and
// `message` may be a fragment of the error.
struct ErrorCase {
  const char* what;
  std::vector<std::string> args;
  DWORD exitCode;
  std::string message;  // expected in the error output
};

// Each case starts the real program, so the files it names must be on disk before the loop begins.
TEST(ToolErrors, EachErrorEndsWithItsCodeAndSaysWhy) {
  const std::string folder = executableFolder();
  const std::string notADll = scratchPath("not-a-plugin.dll");
  writeText(notADll, "this is text, not a program");
  const std::string textWav = scratchPath("text.wav");
  writeText(textWav, "hello");
  const std::string eightBit = scratchPath("eight-bit.wav");
  writeText(eightBit, wavWithFormat(1, 8, 4));
  const std::string adpcm = scratchPath("adpcm.wav");
  // Tag 2 marks ADPCM, so the file is refused for its format tag and not for its 4 bits.
  writeText(adpcm, wavWithFormat(2, 4, 4));
  const std::string silent = scratchPath("no-samples.wav");
  // The header is a supported 16-bit one; only the empty data chunk is at fault.
  writeText(silent, wavWithFormat(1, 16, 0));
  const std::string badSettings = scratchPath("bad-settings.txt");
  // The record announces 180 bytes and holds one, the same damage the settings decoder is tested
  // for, here seen through the whole program.
  writeText(badSettings, "sonbridge-host settings 1\ncard-output 180 00\n");
  const std::string missingFolder = scratchPath("no-such-folder\\out.wav");
  // 0x8664 and 0xAA64 are the PE machine numbers of x64 and ARM64. Only the header field changes,
  // so no 64-bit DLL has to be built for the test.
  const std::string x64 = dllFor("x64-effect.dll", 0x8664);
  const std::string arm64 = dllFor("arm64-effect.dll", 0xAA64);
  const std::string played = scratchPath("played.wav");
  // A supported file with two 16-bit samples, so the cases that name it twice are refused for the
  // clash and not for its contents.
  writeText(played, wavWithFormat(1, 16, 4));
  const std::string settings = scratchPath("settings-kept.txt");
  writeText(settings, "sonbridge-host settings 1\n");

  // The plug-in cases go from no file, through a file that is no DLL and a DLL without the
  // exports, to an effect with the wrong name, so each needs its own message. The clash cases must
  // compare files and not spellings: "sub\..\PLAYED.WAV" names played.wav, because Windows
  // resolves the dots and ignores case. The two device cases differ by --record, which moves the
  // search from the playback to the capture devices.
  const ErrorCase cases[] = {
      {"unknown option", {"--nope"}, exit_code::kUsage, "unknown option --nope"},
      {"bad number", {"--rate", "fast"}, exit_code::kUsage, "--rate takes a whole number"},
      {"conflict", {"--tone", "1", "--play", "a.wav"}, exit_code::kUsage, "choose one"},
      {"no DLL there", {"--plugin", folder + "missing.dll"}, exit_code::kPlugin,
       "there is no plug-in at"},
      {"not a DLL", {"--plugin", notADll}, exit_code::kPlugin, "cannot load"},
      {"a DLL but no effect", {"--plugin", systemDll("version.dll")}, exit_code::kPlugin,
       "does not export GetInfoEffect and LoadEffect"},
      {"a 64-bit DLL", {"--plugin", x64}, exit_code::kPlugin,
       "it is a DLL for 64-bit x64, and sonbridge-host is a 32-bit x86 program"},
      {"an ARM DLL", {"--plugin", arm64}, exit_code::kPlugin, "it is a DLL for 64-bit ARM"},
      {"an effect without LoadEffect", {"--plugin", folder + "half_effect.dll"}, exit_code::kPlugin,
       "is not a Sonbridge plug-in: it exports GetInfoEffect but not LoadEffect"},
      {"another maker's effect", {"--plugin", folder + "foreign_effect.dll"}, exit_code::kPlugin,
       "is not a Sonbridge plug-in: GetInfoEffect names it \"Otherfx\""},
      {"no WAV file", {"--play", scratchPath("absent.wav")}, exit_code::kFile, "cannot open"},
      {"not a WAV file", {"--play", textWav}, exit_code::kFile, "not a WAV file"},
      {"8-bit WAV", {"--play", eightBit}, exit_code::kFile, "8-bit PCM is not supported"},
      {"compressed WAV", {"--play", adpcm}, exit_code::kFile, "not PCM (format tag 0x0002)"},
      {"WAV without samples", {"--play", silent}, exit_code::kFile, "holds no sample"},
      {"recording over what is played", {"--play", played, "--record", played}, exit_code::kUsage,
       "--play and --record name the same file"},
      {"the same file by another name",
       {"--play", played, "--record", scratchPath("sub\\..\\PLAYED.WAV")}, exit_code::kUsage,
       "--play and --record name the same file"},
      {"settings over what is played", {"--play", played, "--save", played}, exit_code::kUsage,
       "--play and --save name the same file"},
      {"settings over the recording", {"--tone", "440", "--record", played, "--save", played},
       exit_code::kUsage, "--record and --save name the same file"},
      {"recording over the settings", {"--load", settings, "--record", settings}, exit_code::kUsage,
       "--load and --record name the same file"},
      {"recording nowhere", {"--record", missingFolder}, exit_code::kFile, "cannot create"},
      {"damaged settings", {"--load", badSettings}, exit_code::kFile,
       "holds 1 bytes, not the 180 it announces"},
      {"unknown DirectSound device", {"--device", "No Such Card"}, exit_code::kNotInstalled,
       "DirectSound device \"No Such Card\" is not installed; looked for among the playback "
       "devices, for what is played: "},
      {"unknown capture device", {"--record", scratchPath("r.wav"), "--device", "No Such Mic"},
       exit_code::kNotInstalled, "looked for among the capture devices, for the recording: "},
  };
  for (const ErrorCase& c : cases) {
    const ToolRun run = runHostTool(c.args, 60000);
    // A run stopped at the deadline has no exit code of its own to compare, so the test ends here.
    ASSERT_TRUE(run.finished) << c.what << ": still running at the deadline";
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // The prefix is 16 characters long and must open the error output, so nothing may be printed
    // there before it.
    EXPECT_EQ(run.err.compare(0, 16, "sonbridge-host: "), 0) << c.what << ": " << run.err;
  }
  // Checked after the loop because several cases name these files as output. Opening one for
  // writing before the clash is noticed would empty it, and the comparison would show that.
  EXPECT_EQ(readText(played), wavWithFormat(1, 16, 4)) << "a refused run leaves its files alone";
  EXPECT_EQ(readText(settings), "sonbridge-host settings 1\n");
}

TEST(ToolErrors, LoadAndSaveMayNameOneFileWhichTheRunUpdates) {
  const std::string settings = scratchPath("updated-settings.txt");
  // Zero seconds are enough to have the settings written. This run puts the frame size of 2400
  // into the file.
  const ToolRun first = runHostTool({"--frame-size", "2400", "--seconds", "0", "--save", settings});
  ASSERT_TRUE(first.finished);
  ASSERT_EQ(first.exitCode, exit_code::kDone) << first.out << first.err;
  // No --frame-size this time, so the 2400 expected below has to come from the loaded file.
  // Loading must be finished before saving replaces the file's contents.
  const ToolRun run = runHostTool({"--load", settings, "--save", settings, "--rate", "48000",
                                   "--seconds", "0"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("frame size        2400 frames"), std::string::npos) << run.out;
  EXPECT_NE(readText(settings).find("card-output 180 "), std::string::npos) << readText(settings);
}

TEST(ToolErrors, AnUnknownDeviceListsTheDevicesThatAreThere) {
  const ToolRun run = runHostTool({"--device", "No Such Card"});
  ASSERT_TRUE(run.finished);
  // DirectSound lists its default playback device under this name. The exit code is left to the
  // table of errors above.
  EXPECT_NE(run.err.find("\"Primary Sound Driver\""), std::string::npos) << run.err;
}

TEST(ToolErrors, HelpPrintsTheOptionsAndTheExitCodes) {
  const ToolRun run = runHostTool({"--help"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kDone);
  for (const char* option : {"--list", "--backend", "--driver", "--device", "--rate", "--frame-size",
                             "--seconds", "--tone", "--play", "--record", "--loopback", "--dialog",
                             "--save", "--load", "--plugin", "Exit codes"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  // Help that was asked for is a result and not an error: it goes to the standard output with the
  // code for success.
  EXPECT_TRUE(run.err.empty()) << run.err;
}

}  // namespace
