// Drivers are listed wherever their server file is installed: under a folder
// far deeper than 128 characters, under a path that the registry keeps
// with environment strings in it, or by bare file name along the search
// path. Through Wine's real registry, file system and COM activation.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/server_file.h"
#include "host/host_double.h"
#include "host/plugin_module.h"
#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"

namespace {

constexpr char kFolderVariable[] = "SONBRIDGE_TEST_DRIVER_FOLDER";
constexpr size_t kLongPathChars = 200;

// A copy of the test driver whose full path is exactly kLongPathChars long,
// in nested folders of the build tree. Made once per process: COM keeps a
// server it loaded until the process ends.
const std::string& longPathDriver() {
  static const std::string path = [] {
    std::string folder = executableFolder() + "long-server-path";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string file = std::string("\\") + test_driver::kFileName;
    for (int level = 0; folder.size() + file.size() < kLongPathChars; ++level) {
      const size_t room = kLongPathChars - file.size() - folder.size() - 1;
      // A last segment fills the room exactly; the others leave enough of it
      // for one more.
      std::string segment = "level-" + std::to_string(level) + "-";
      segment.resize(room <= 40 ? room : 30, 'x');
      folder += "\\" + segment;
      CreateDirectoryA(folder.c_str(), nullptr);
    }
    const std::string copy = folder + file;
    if (!CopyFileA(testDriverPath().c_str(), copy.c_str(), FALSE)) {
      ADD_FAILURE() << "CopyFileA to " << copy << " failed with " << GetLastError();
    }
    return copy;
  }();
  return path;
}

// The test driver as a vendor's installer writes it with an environment
// string: "%VARIABLE%\asio_test_driver.dll", with the variable naming the
// folder of the test executables.
std::string expandablePath() {
  std::string folder = executableFolder();
  folder.pop_back();  // its trailing backslash
  SetEnvironmentVariableA(kFolderVariable, folder.c_str());
  return std::string("%") + kFolderVariable + "%\\" + test_driver::kFileName;
}

struct ServerPathCase {
  const char* label;
  std::string (*path)();
  DWORD type;
};

const ServerPathCase kServerPaths[] = {
    {"200-character path", [] { return longPathDriver(); }, REG_SZ},
    {"environment string, REG_EXPAND_SZ", &expandablePath, REG_EXPAND_SZ},
    {"bare file name, beside the executable", [] { return std::string(test_driver::kFileName); },
     REG_SZ},
};

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ServerFileTest, PathsBeyondMaxPathTakeTheExtendedLengthForm) {
  const std::wstring longTail(MAX_PATH, L'x');
  struct Case {
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {L"C:\\drivers\\a.dll", L"C:\\drivers\\a.dll"},
      {L"C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
      {L"\\\\server\\share\\" + longTail, L"\\\\?\\UNC\\server\\share\\" + longTail},
      {L"\\\\?\\C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
      {L"relative\\" + longTail, L"relative\\" + longTail},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(server_file::extendedLengthForm(c.path) == c.expected)
        << std::string(c.path.begin(), c.path.begin() + 20);
  }
}

class DriverServerPathTest : public ASIOTest {};

TEST_F(DriverServerPathTest, CatalogueListsAndLoadsDriversWhereverTheirServerIs) {
  for (const ServerPathCase& c : kServerPaths) {
    SCOPED_TRACE(c.label);
    ASIORegistry::removeEverything();
    const std::string path = c.path();
    if (c.path == kServerPaths[0].path) {
      ASSERT_EQ(path.size(), kLongPathChars) << path;
    }
    registry.addClass(testClassIdText(0), path, c.type);
    registry.addDriver("Alpha", testClassIdText(0), "Alpha");
    ASIODriverCatalog catalog;
    ASSERT_EQ(catalog.getCount(), 1) << path;
    EXPECT_STREQ(catalog.head->name, "Alpha");
    EXPECT_TRUE(catalog.loadByName("Alpha")) << "COM loads the server from " << path;
    EXPECT_NE(loadedDriverInterface.load(), nullptr);
    catalog.unloadCurrent();
  }
}

TEST_F(DriverServerPathTest, MissingFilesAndFoldersStayUnlisted) {
  const std::string folder = executableFolder() + "long-server-path";
  const std::string cases[] = {
      longPathDriver() + ".missing",
      folder,  // a folder, not a file
      std::string("%SONBRIDGE_UNSET_VARIABLE%\\") + test_driver::kFileName,
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    ASIORegistry::removeEverything();
    registry.addClass(testClassIdText(0), path, REG_EXPAND_SZ);
    registry.addDriver("Alpha", testClassIdText(0), "Alpha");
    ASIODriverCatalog catalog;
    EXPECT_EQ(catalog.getCount(), 0);
  }
}

// Through the built DLL, as the user meets it: every such driver is offered
// in the dialog's driver list.
TEST_F(DriverServerPathTest, DialogOffersDriversInstalledUnderLongAndExpandedPaths) {
  registry.addClass(testClassIdText(0), longPathDriver());
  registry.addDriver("Long Path Card", testClassIdText(0), "Long Path Card");
  registry.addClass(testClassIdText(1), expandablePath(), REG_EXPAND_SZ);
  registry.addDriver("Expanded Path Card", testClassIdText(1), "Expanded Path Card");

  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  OzoEffect* instance = host.create(plugin);
  ASSERT_NE(instance, nullptr);
  HostDouble::pumpMessages();
  int32_t asio = 1;
  instance->OnControlMessage(2048, &asio, 0);

  HWND list = GetDlgItem(instance->GetWindow(), IDC_DRIVER);
  std::vector<std::string> names;
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[260] = {};
    SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    names.push_back(text);
  }
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"Expanded Path Card", "Long Path Card"}));

  host.destroy(instance);
  plugin.unload();
}
