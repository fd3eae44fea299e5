#include "tests/asio/asio_test_support.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "drivers/asio/asio_catalog.h"
#include "host/plugin_module.h"

namespace {
constexpr char kDriverList[] = "Software\\ASIO";

// A test that crashes (a driver callback writing through a null pointer,
// say) ends its process at once instead of waiting in Wine's debugger,
// which does not look at the error mode.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "crashed: exception 0x%08lx at %p\n",
               exception->ExceptionRecord->ExceptionCode,
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
const LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(&endOnCrash);

void check(LONG result, const std::string& what) {
  if (result != ERROR_SUCCESS) ADD_FAILURE() << what << " failed with " << result;
}

HKEY createKey(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  check(RegCreateKeyA(root, path.c_str(), &key), "RegCreateKeyA " + path);
  return key;
}

void setText(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
  check(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)),
        std::string("RegSetValueExA ") + (name ? name : "(default)"));
}

void deleteTree(HKEY root, const std::string& path) {
  const LONG result = RegDeleteTreeA(root, path.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    ADD_FAILURE() << "RegDeleteTreeA " << path << " failed with " << result;
  }
  // RegDeleteTreeA leaves the key itself when given a path.
  const LONG key = RegDeleteKeyA(root, path.c_str());
  if (key != ERROR_SUCCESS && key != ERROR_FILE_NOT_FOUND) {
    ADD_FAILURE() << "RegDeleteKeyA " << path << " failed with " << key;
  }
}
}  // namespace

std::string testClassIdText(int classIndex) {
  char text[64];
  std::snprintf(text, sizeof text, "{5B0A9C10-7E21-4C4B-9A51-00000000C0%02X}", classIndex);
  return text;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string testDriverPath() { return executableFolder() + test_driver::kFileName; }

ASIORegistry::ASIORegistry() { removeEverything(); }
ASIORegistry::~ASIORegistry() { removeEverything(); }

void ASIORegistry::removeEverything() {
  deleteTree(HKEY_LOCAL_MACHINE, kDriverList);
  for (int k = 0; k < test_driver::kClassCount; ++k) {
    deleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + testClassIdText(k));
  }
  deleteTree(HKEY_CLASSES_ROOT, "CLSID\\not-a-class-id");
}

void ASIORegistry::createEmptyDriverList() { RegCloseKey(createKey(HKEY_LOCAL_MACHINE, kDriverList)); }

void ASIORegistry::addDriver(const std::string& key, const std::string& classIdText,
                             const char* description) {
  HKEY driver = createKey(HKEY_LOCAL_MACHINE, std::string(kDriverList) + "\\" + key);
  if (!driver) return;
  setText(driver, "clsid", classIdText);
  if (description) setText(driver, "description", description);
  RegCloseKey(driver);
}

void ASIORegistry::setRawText(const std::string& key, const char* valueName, const void* bytes,
                              size_t size) {
  HKEY driver = createKey(HKEY_LOCAL_MACHINE, std::string(kDriverList) + "\\" + key);
  if (!driver) return;
  check(RegSetValueExA(driver, valueName, 0, REG_SZ, static_cast<const BYTE*>(bytes),
                       static_cast<DWORD>(size)),
        "RegSetValueExA raw");
  RegCloseKey(driver);
}

void ASIORegistry::addClass(const std::string& classKey, const std::string& serverPath,
                            DWORD type) {
  HKEY server = createKey(HKEY_CLASSES_ROOT, "CLSID\\" + classKey + "\\InprocServer32");
  if (!server) return;
  setText(server, nullptr, serverPath, type);
  setText(server, "ThreadingModel", "Apartment");
  RegCloseKey(server);
}

TestDriverModule::TestDriverModule() {
  const std::string path = testDriverPath();
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    error = "LoadLibrary " + path + " failed: " + std::to_string(GetLastError());
    return;
  }
  // Through void*: a FARPROC is no function type of its own.
  auto function = reinterpret_cast<test_driver::ControlFunction>(
      reinterpret_cast<void*>(GetProcAddress(module_, test_driver::kControlExport)));
  if (!function) {
    error = "no export TestDriverControl";
    return;
  }
  control_ = function();
}

TestDriverModule::~TestDriverModule() {
  if (module_) FreeLibrary(module_);
}

TestDriverModule& ASIOTest::driverModule() {
  // Loaded once per process and kept: COM's copy is the same module.
  static TestDriverModule* module = new TestDriverModule();
  return *module;
}

void ASIOTest::SetUp() {
  ASSERT_NE(driverModule().control(), nullptr) << driverModule().error;
  driverModule().control()->reset();
}

void ASIOTest::TearDown() {
  destroyASIOCatalog();
  EXPECT_EQ(liveDrivers(), 0) << "a test driver object outlived its test";
  driverModule().control()->reset();
}

void ASIOTest::registerDriver(const std::string& name, int classIndex) {
  if (!classRegistered_[classIndex]) {
    registry.addClass(testClassIdText(classIndex), testDriverPath());
    classRegistered_[classIndex] = true;
  }
  registry.addDriver(name, testClassIdText(classIndex), name.c_str());
}

test_driver::Behaviour& ASIOTest::behaviour(int classIndex) {
  return driverModule().control()->classes[classIndex];
}

std::vector<std::string> ASIOTest::calls(int classIndex) {
  test_driver::Control* control = driverModule().control();
  std::vector<std::string> texts;
  const int size = control->logSize();
  for (int k = 0; k < size; ++k) {
    test_driver::LogEntry entry;
    if (!control->logEntry(k, &entry)) break;
    if (classIndex == -1) {
      texts.push_back(std::string(1, static_cast<char>('A' + entry.classIndex)) + ":" + entry.text);
    } else if (entry.classIndex == classIndex) {
      texts.push_back(entry.text);
    }
  }
  return texts;
}

void ASIOTest::clearCalls() { driverModule().control()->clearLog(); }

int ASIOTest::liveDrivers() { return driverModule().control()->liveObjects.load(); }

void ASIODriverTest::SetUp() {
  ASIOTest::SetUp();
  registerDriver("Alpha", 0);
  describeCard(behaviour(0));
  driver = std::make_unique<ASIODriver>(nullptr, client);
  driver->becomesActive();
  ASSERT_EQ(driver->infoValid, 1);
  clearCalls();
}

void ASIODriverTest::TearDown() {
  if (driver && driver->isRunning()) driver->stop();
  driver.reset();
  ASIOTest::TearDown();
}

void ASIOPluginTest::SetUp() {
  ASIOTest::SetUp();
  registerDriversBeforeLoading();
  plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
}

void ASIOPluginTest::TearDown() {
  destroyInstances();
  plugin.unload();
  ASIOTest::TearDown();
}

void ASIOPluginTest::destroyInstances() {
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
}

void ASIOPluginTest::createSides() {
  output = host.create(plugin);
  input = host.create(plugin);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);
  // The host's message loop runs the dialogs' first report; a kind left by
  // an earlier instance is already in force then.
  HostDouble::pumpMessages();
}

void ASIOPluginTest::createBothSides(AfterChoosingASIO after) {
  ASSERT_NO_FATAL_FAILURE(createSides());
  int32_t asio = 1;
  output->OnControlMessage(2048, &asio, 0);
  if (after == AfterChoosingASIO::Pump) HostDouble::pumpMessages();
}
