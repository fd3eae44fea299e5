// Which Sonbridge a user has: both files carry a version resource with the
// project's one version, sonbridge-host --version tells it, and --list
// names the plug-in's version as its file says.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_module.h"
#include "sonbridge_version.h"
#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"

namespace {

using namespace sonbridge_host;

// While found is false the other fields keep their defaults, so a test has to check found before
// it compares them.
struct VersionResource {
  bool found = false;
  DWORD fileType = 0;
  DWORD versionMS = 0, versionLS = 0;
  std::string productName, fileVersion, description;
};

// Looks up one named string in two steps: the translation gives a language and code page, and
// these form the path of the string table. An empty result stands for a missing translation or
// string.
std::string stringValue(std::vector<BYTE>& block, const char* name) {
  // The first translation the resource lists names its string table.
  struct Translation {
    // The order matters: each entry in the resource is two 16-bit words, language first, and the
    // struct is laid straight over them.
    WORD language, codePage;
  };
  Translation* translation = nullptr;
  UINT size = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &size) ||
      size < sizeof(Translation)) {
    return std::string();
  }
  char query[128];
  // Both numbers are written as four hex digits with leading zeros: language 0x0409 and code page
  // 0x04b0 give \StringFileInfo\040904b0\ProductName.
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                translation->codePage, name);
  char* text = nullptr;
  if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&text), &size) || !text) {
    return std::string();
  }
  // VerQueryValueA returns a pointer into block, so the text is copied before the caller's buffer
  // goes away.
  return std::string(text);
}

// Each early return hands back v with found still false, whether the file is missing or merely has
// no version resource.
VersionResource readVersion(const std::string& path) {
  VersionResource v;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return v;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return v;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The path "\" asks for the fixed part of the resource, which has no language.
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed) {
    return v;
  }
  v.found = true;
  // fixed points into block, which ends with this function; the numbers are copied out one by one
  // for that reason.
  v.fileType = fixed->dwFileType;
  v.versionMS = fixed->dwFileVersionMS;
  v.versionLS = fixed->dwFileVersionLS;
  v.productName = stringValue(block, "ProductName");
  v.fileVersion = stringValue(block, "FileVersion");
  v.description = stringValue(block, "FileDescription");
  return v;
}

// The program's output as text: its console lines end in CR LF.
std::string lines(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

TEST(Version, BothFilesCarryTheProjectVersionAndTheProductName) {
  struct File {
    const char* name;
    DWORD type;
  };
  for (const File& file : {File{"sonbridge.dll", VFT_DLL}, File{"sonbridge-host.exe", VFT_APP}}) {
    const VersionResource v = readVersion(executableFolder() + file.name);
    ASSERT_TRUE(v.found) << file.name << " has no version resource";
    EXPECT_EQ(v.fileType, file.type) << file.name;
    // MAKELONG takes the low word first, so version 1.2.3 gives 0x00010002 here and 0x00030000 in
    // versionLS below. The cast matches the unsigned DWORD.
    EXPECT_EQ(v.versionMS, static_cast<DWORD>(MAKELONG(SONBRIDGE_VERSION_MINOR, SONBRIDGE_VERSION_MAJOR)))
        << file.name;
    EXPECT_EQ(v.versionLS, static_cast<DWORD>(MAKELONG(0, SONBRIDGE_VERSION_PATCH))) << file.name;
    EXPECT_EQ(v.productName, "Sonbridge") << file.name;
    EXPECT_EQ(v.fileVersion, SONBRIDGE_VERSION_TEXT) << file.name;
    EXPECT_NE(v.description.find("Sonbridge"), std::string::npos) << file.name << ": " << v.description;
  }
}

TEST(Version, VersionNamesTheProgramAndThePluginBesideIt) {
  const ToolRun run = runHostTool({"--version"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.err;
  // The whole output is compared, so an extra line or a different order fails as well.
  EXPECT_EQ(lines(run.out), std::string("sonbridge-host ") + SONBRIDGE_VERSION_TEXT + "\nplug-in " +
                         executableFolder() + "sonbridge.dll: version " + SONBRIDGE_VERSION_TEXT +
                         "\n");
  EXPECT_TRUE(run.err.empty()) << run.err;

  // A plug-in that is missing, or has no version of its own, is said so;
  // the program's version is still told.
  const ToolRun missing = runHostTool({"--version", "--plugin", scratchPath("gone.dll")});
  ASSERT_TRUE(missing.finished);
  EXPECT_EQ(missing.exitCode, exit_code::kDone);
  // Only the end of the path is checked, together with the reason.
  EXPECT_NE(missing.out.find("gone.dll: not there"), std::string::npos) << missing.out;
  const ToolRun unversioned =
      runHostTool({"--version", "--plugin", executableFolder() + "foreign_effect.dll"});
  ASSERT_TRUE(unversioned.finished);
  EXPECT_NE(unversioned.out.find("foreign_effect.dll: no version resource"), std::string::npos)
      << unversioned.out;
}

TEST(Version, ListNamesThePluginsVersion) {
  const ToolRun run = runHostTool({"--list", "--backend", "directsound"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  // The line has to open the output: find gives 0 only for a match at the very start, and npos
  // when there is none.
  EXPECT_EQ(lines(run.out).find("Plug-in " + executableFolder() + "sonbridge.dll, version " +
                         SONBRIDGE_VERSION_TEXT + "\n"),
            0u)
      << run.out;
}

}  // namespace
