// The list of installed ASIO drivers, read from Wine's real registry, and
// the loading of drivers through real COM activation of the test driver.
#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/asio/asio_catalog.h"
#include "tests/asio/asio_test_support.h"

namespace {

// Gives the names as stored in the entries, up to 127 characters long, and not the shortened form
// that getEntryName hands out.
std::vector<std::string> entryNames(const ASIODriverCatalog& catalog) {
  std::vector<std::string> names;
  for (const ASIOCatalogEntry* entry = catalog.head; entry; entry = entry->next) {
    names.push_back(entry->name);
  }
  return names;
}

// A path with no file behind it, for a class that is registered but whose server cannot be found.
std::string missingServer() { return "Z:\\nonexistent\\folder\\missing_driver.dll"; }

}  // namespace

class ASIOCatalogListTest : public ASIOTest {};

TEST_F(ASIOCatalogListTest, ListsUsableRegistrationsInRegistryOrder) {
  // Longer than the entry's name field, so the copy has to be cut.
  const std::string longDescription(200, 'd');
  const char unterminated[] = {'R', 'a', 'w'};  // stored without its terminator
  struct Case {
    const char* label;
    // Fills an empty registry for one case; the catalogue is built only after it has run, because
    // construction is when the registry is read.
    std::function<void(ASIOTest&, ASIORegistry&)> setUp;
    std::vector<std::string> expected;
  } cases[] = {
      {"no driver list key", [](ASIOTest&, ASIORegistry&) {}, {}},
      {"empty driver list key", [](ASIOTest&, ASIORegistry& r) { r.createEmptyDriverList(); }, {}},
      {"second of three has no server file",
       [](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         // The class key exists here and only the file is absent: being registered is not enough
         // for an entry to be listed.
         r.addClass(testClassIdText(1), missingServer());
         r.addClass(testClassIdText(2), testDriverPath());
         r.addDriver("Alpha", testClassIdText(0), "Alpha");
         r.addDriver("Bravo", testClassIdText(1), "Bravo");
         r.addDriver("Charlie", testClassIdText(2), "Charlie");
       },
       {"Alpha", "Charlie"}},
      {"class not registered at all",
       [](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         r.addDriver("Alpha", testClassIdText(0), "Alpha");
         // Class 3 is never added, so this clsid value leads to no class key at all.
         r.addDriver("Bravo", testClassIdText(3), "Bravo");
       },
       {"Alpha"}},
      {"no clsid value",
       [](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         r.addDriver("Alpha", testClassIdText(0), "Alpha");
         // Writes a description and nothing else: without a clsid value the key is passed over.
         // The 6 bytes are the five letters and the terminator.
         r.setRawText("Bravo", "description", "Bravo", 6);
       },
       {"Alpha"}},
      {"description missing: the key name",
       [](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         // A null description stores no such value, and the entry then takes its name from the
         // key.
         r.addDriver("Key Name", testClassIdText(0), nullptr);
       },
       {"Key Name"}},
      {"class id in capitals, class key in small letters",
       [](ASIOTest&, ASIORegistry& r) {
         // Class identifiers are matched without regard to letter case, unlike driver names, which
         // loadByName compares exactly.
         r.addClass(lowerCase(testClassIdText(0)), testDriverPath());
         r.addDriver("Alpha", upperCase(testClassIdText(0)), "Alpha");
       },
       {"Alpha"}},
      {"class id in small letters, class key in capitals",
       [](ASIOTest&, ASIORegistry& r) {
         r.addClass(upperCase(testClassIdText(0)), testDriverPath());
         r.addDriver("Alpha", lowerCase(testClassIdText(0)), "Alpha");
       },
       {"Alpha"}},
      {"description longer than the name field: its first 127 characters",
       [&](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         r.addDriver("Alpha", testClassIdText(0), longDescription.c_str());
       },
       {std::string(127, 'd')}},
      {"description stored without a terminator",
       [&](ASIOTest&, ASIORegistry& r) {
         r.addClass(testClassIdText(0), testDriverPath());
         r.addDriver("Alpha", testClassIdText(0), nullptr);
         // Three bytes with no terminator after them. The reader has to end the text itself, or
         // the name would run on into whatever follows in its buffer.
         r.setRawText("Alpha", "description", unterminated, sizeof unterminated);
       },
       {"Raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Keys of the case before would otherwise be listed along with this one's.
    ASIORegistry::removeEverything();
    c.setUp(*this, registry);
    ASIODriverCatalog catalog;
    EXPECT_EQ(entryNames(catalog), c.expected);
    EXPECT_EQ(catalog.getCount(), static_cast<int>(c.expected.size()));
    // Listing loads nothing: no entry is current and none holds an interface.
    EXPECT_EQ(catalog.currentIndex, -1);
    int position = 0;
    for (const ASIOCatalogEntry* entry = catalog.head; entry; entry = entry->next) {
      // Positions count the listed entries, not the registry keys. With Bravo left out, Charlie is
      // at 1 and not 2.
      EXPECT_EQ(entry->position, position++);
      EXPECT_EQ(entry->driverInterface, nullptr);
    }
  }
}

TEST_F(ASIOCatalogListTest, EntriesCarryTheParsedClassIdentifier) {
  registerDriver("Alpha", 2);
  ASIODriverCatalog catalog;
  ASSERT_NE(catalog.head, nullptr);
  // Class 2 with only one driver listed, so the identifier must come from the registry value and
  // not from the entry's position.
  EXPECT_TRUE(IsEqualCLSID(catalog.head->classId, test_driver::classId(2)));
}

TEST_F(ASIOCatalogListTest, WithNoDriverNothingLoadsByAnyName) {
  registry.createEmptyDriverList();
  EXPECT_FALSE(loadDriverByName("Alpha"));
  EXPECT_FALSE(loadDriverByName(""));
  // A failed load still builds the process-wide catalogue, here an empty one.
  ASSERT_NE(asioCatalog, nullptr);
  EXPECT_EQ(asioCatalog->getCount(), 0);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
}

// The catalogue leaves the calling thread's COM as it was, whatever it
// was: drivers are made, called and released in the driver thread's
// single-threaded apartment.
class ASIOCatalogCOMTest : public ASIOTest {
 protected:
  // Both out pointers are required, although only the type is of interest. A thread without COM
  // answers CO_E_NOTINITIALIZED, which the test uses as a state of its own.
  static HRESULT apartment(APTTYPE* type) {
    APTTYPEQUALIFIER qualifier;
    return CoGetApartmentType(type, &qualifier);
  }
  // The process's first single-threaded apartment is its main one: which
  // thread that is does not matter here.
  static APTTYPE sameKind(APTTYPE type) { return type == APTTYPE_MAINSTA ? APTTYPE_STA : type; }
};

// The calling thread's state is compared at three points: before, with a driver loaded, and after
// the catalogue is gone. The driver must load in all three cases, even when the caller has no COM
// at all.
TEST_F(ASIOCatalogCOMTest, ListingLoadingAndReleasingLeaveTheCallersCOMAsItWas) {
  struct Case {
    const char* what;
    bool initialise;
    DWORD mode;
    HRESULT expected;
    // Compared only when expected is S_OK; the first case's value is just a filler.
    APTTYPE type;
  };
  const Case cases[] = {
      {"no COM", false, 0, CO_E_NOTINITIALIZED, APTTYPE_CURRENT},
      {"multithreaded apartment", true, COINIT_MULTITHREADED, S_OK, APTTYPE_MTA},
      {"single-threaded apartment", true, COINIT_APARTMENTTHREADED, S_OK, APTTYPE_STA},
  };
  registerDriver("Alpha", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APTTYPE type;
    // A surplus initialisation from an earlier case would make every later comparison meaningless,
    // so the test stops here.
    ASSERT_EQ(apartment(&type), CO_E_NOTINITIALIZED) << "COM left initialised before the case";
    if (c.initialise) {
      ASSERT_EQ(CoInitializeEx(nullptr, c.mode), S_OK);
    }
    {
      // The inner scope makes the destructor release the driver before the second look at the
      // apartment and before the caller's COM is shut down.
      ASIODriverCatalog catalog;
      ASSERT_EQ(catalog.getCount(), 1);
      ASSERT_TRUE(catalog.loadByName("Alpha"));
      EXPECT_EQ(liveDrivers(), 1);
      // Asked while the driver is still loaded, so initialising COM on the caller's thread and
      // undoing it at release would be noticed.
      EXPECT_EQ(apartment(&type), c.expected);
      if (c.expected == S_OK) {
        EXPECT_EQ(sameKind(type), c.type);
      }
    }
    EXPECT_EQ(liveDrivers(), 0);
    EXPECT_EQ(apartment(&type), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(sameKind(type), c.type);
    }
    if (c.initialise) {
      // Still the caller's own: initialising again only counts up.
      EXPECT_EQ(CoInitializeEx(nullptr, c.mode), S_FALSE);
      // Two calls for two successful initialisations: the case's own and the S_FALSE one just
      // above, which counts as well.
      CoUninitialize();
      CoUninitialize();
    }
  }
}

// Works on a catalogue of its own, not the process-wide one, with Alpha at position 0 and Bravo at
// 1.
class ASIOCatalogEntryTest : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    registerDriver("Alpha", 0);
    registerDriver("Bravo", 1);
    // Built after both registrations, as drivers added later are not seen.
    catalog.reset(new ASIODriverCatalog());
    ASSERT_EQ(catalog->getCount(), 2);
  }
  void TearDown() override {
    // Goes first, so that a driver a test left loaded is released before the base class cleans up.
    catalog.reset();
    ASIOTest::TearDown();
  }
  std::unique_ptr<ASIODriverCatalog> catalog;
};

TEST_F(ASIOCatalogEntryTest, EntryNameErrors) {
  char name[32];
  EXPECT_EQ(catalog->getEntryName(0, nullptr, 32), asio_catalog_error::kMissingArgument);
  EXPECT_EQ(catalog->getEntryName(-1, name, 32), asio_catalog_error::kNoEntry);
  // 2 is one past the last of the two entries, the nearest position that must be refused.
  EXPECT_EQ(catalog->getEntryName(2, name, 32), asio_catalog_error::kNoEntry);
  EXPECT_EQ(catalog->getEntryName(1, name, 32), 0);
  EXPECT_STREQ(name, "Bravo");
}

// The limit counts names, and the result is how many were written. There is no argument for the
// width of a buffer, so the caller has to supply buffers wide enough for a shortened name, here
// 32.
TEST_F(ASIOCatalogEntryTest, GetNamesFillsAtMostMax) {
  char first[32] = "", second[32] = "untouched";
  char* names[] = {first, second};
  EXPECT_EQ(catalog->getNames(names, 1), 1);
  EXPECT_STREQ(first, "Alpha");
  EXPECT_STREQ(second, "untouched");
  EXPECT_EQ(catalog->getNames(names, 2), 2);
  EXPECT_STREQ(second, "Bravo");
}

// The pointer handed out is the one the entry holds, and closeEntry gives it up. The caller must
// not release it as well, nor use it after closing.
TEST_F(ASIOCatalogEntryTest, OpenEntryInstantiatesOnceAndCloseEntryReleases) {
  IASIO* driver = nullptr;
  EXPECT_EQ(catalog->openEntry(0, nullptr), asio_catalog_error::kMissingArgument);
  EXPECT_EQ(catalog->openEntry(2, &driver), asio_catalog_error::kNoEntry);
  ASSERT_EQ(catalog->openEntry(0, &driver), 0);
  EXPECT_NE(driver, nullptr);
  EXPECT_EQ(catalog->head->driverInterface, driver);
  EXPECT_EQ(liveDrivers(), 1);

  IASIO* second = nullptr;
  // An entry holds at most one instance. The refusal leaves the caller's pointer null and makes no
  // second driver.
  EXPECT_EQ(catalog->openEntry(0, &second), asio_catalog_error::kAlreadyInstantiated);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(liveDrivers(), 1);

  EXPECT_EQ(catalog->closeEntry(0), 0);
  EXPECT_EQ(catalog->head->driverInterface, nullptr);
  EXPECT_EQ(liveDrivers(), 0);
  // Closing is harmless when nothing is open, and a position outside the list answers 0 too, so
  // clean-up code need not check first.
  EXPECT_EQ(catalog->closeEntry(0), 0);
  EXPECT_EQ(catalog->closeEntry(7), 0);
}

// openEntry returns either the catalogue's own error codes or the plain COM result, so callers
// must expect both.
TEST_F(ASIOCatalogEntryTest, RefusedInstantiationPassesTheCOMResultOn) {
  behaviour(1).failCreate = 1;
  IASIO* driver = nullptr;
  EXPECT_EQ(catalog->openEntry(1, &driver), E_FAIL);
  EXPECT_EQ(driver, nullptr);
  // The entry stays unopened, so a refusal does not later count as already instantiated.
  EXPECT_EQ(catalog->head->next->driverInterface, nullptr);
}

// The destructor must also clear loadedDriverInterface, which would otherwise point at a released
// driver.
TEST_F(ASIOCatalogEntryTest, DestructionReleasesTheLoadedDriver) {
  ASSERT_TRUE(catalog->loadByName("Bravo"));
  EXPECT_EQ(liveDrivers(), 1);
  catalog.reset();
  EXPECT_EQ(liveDrivers(), 0);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
}

// The same text serves as class key and clsid value, so the driver passes the listing. The failure
// appears only on opening, where COM is given the zero identifier.
TEST(ASIOCatalogUnparsedTest, UnparsableClassIdentifierStaysZeroAndFailsToOpen) {
  ASIORegistry registry;
  registry.addClass("not-a-class-id", testDriverPath());
  registry.addDriver("Broken", "not-a-class-id", "Broken");
  ASIODriverCatalog catalog;
  ASSERT_EQ(catalog.getCount(), 1);
  EXPECT_TRUE(IsEqualCLSID(catalog.head->classId, GUID_NULL));
  IASIO* driver = nullptr;
  const int result = catalog.openEntry(0, &driver);
  EXPECT_LT(result, 0);
  // The negative result must come from COM: none of the catalogue's own reasons applies, as the
  // pointer was valid, the entry exists and nothing was open.
  EXPECT_NE(result, asio_catalog_error::kMissingArgument);
  EXPECT_NE(result, asio_catalog_error::kAlreadyInstantiated);
  EXPECT_NE(result, asio_catalog_error::kNoEntry);
  EXPECT_FALSE(catalog.loadByName("Broken"));
  EXPECT_EQ(catalog.currentIndex, -1);
}

// Each test registers its drivers first and builds the catalogue afterwards, so the log holds just
// the creations and releases its loads cause. The letters A and B in it stand for test classes 0
// and 1.
class ASIOCatalogLoadTest : public ASIOTest {};

TEST_F(ASIOCatalogLoadTest, LongNamesLoadByTheirShortenedForm) {
  const std::string forty = "A driver name of exactly forty character";
  ASSERT_EQ(forty.size(), 40u);
  registerDriver(forty, 0);
  ASIODriverCatalog catalog;
  char name[32];
  ASSERT_EQ(catalog.getEntryName(0, name, sizeof name), 0);
  // 28 characters, three dots and the terminator fill the 32 bytes exactly.
  EXPECT_EQ(std::string(name), forty.substr(0, 28) + "...");
  // loadByName compares with the shortened form, so the full name finds no entry.
  EXPECT_FALSE(catalog.loadByName(forty.c_str()));
  EXPECT_TRUE(catalog.loadByName(name));
  EXPECT_EQ(catalog.currentIndex, 0);
}

// The name is looked up before the current driver is released. A name that matches nothing
// therefore costs nothing, unlike a match that fails to create.
TEST_F(ASIOCatalogLoadTest, NamesCompareWithLetterCase) {
  registerDriver("Alpha", 0);
  ASIODriverCatalog catalog;
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  clearCalls();
  // No match: the loaded driver stays.
  EXPECT_FALSE(catalog.loadByName("alpha"));
  EXPECT_EQ(catalog.currentIndex, 0);
  EXPECT_NE(loadedDriverInterface.load(), nullptr);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(ASIOCatalogLoadTest, OfTwoEqualNamesTheFirstLoads) {
  registerDriver("Same A", 0);
  registerDriver("Same B", 1);
  // Both descriptions are rewritten to the same text, the second key first, so the order of
  // writing cannot be what decides: Same A still comes first in the list.
  registry.addDriver("Same B", testClassIdText(1), "Same");
  registry.addDriver("Same A", testClassIdText(0), "Same");
  ASIODriverCatalog catalog;
  ASSERT_TRUE(catalog.loadByName("Same"));
  EXPECT_EQ(catalog.currentIndex, 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"A:create"});
}

// The log's order is the point: A is destroyed before B is created, so two drivers are never
// loaded at once.
TEST_F(ASIOCatalogLoadTest, LoadingAnotherReleasesTheFirstBeforehand) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  ASIODriverCatalog catalog;
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  ASSERT_TRUE(catalog.loadByName("Bravo"));
  EXPECT_EQ(catalog.currentIndex, 1);
  EXPECT_EQ(catalog.head->driverInterface, nullptr);
  EXPECT_EQ(catalog.head->next->driverInterface, loadedDriverInterface.load());
  EXPECT_EQ(calls(), (std::vector<std::string>{"A:create", "A:destroy", "B:create"}));
  EXPECT_EQ(liveDrivers(), 1);
}

// The old driver is already gone when the new one refuses, so it is created a second time.
// Pointers to the earlier instance are stale even though the same driver is current again, and the
// result is still false.
TEST_F(ASIOCatalogLoadTest, FailedLoadBringsThePreviousDriverBackAndStillFails) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  behaviour(1).failCreate = 1;
  ASIODriverCatalog catalog;
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  EXPECT_FALSE(catalog.loadByName("Bravo"));
  EXPECT_EQ(catalog.currentIndex, 0);
  EXPECT_NE(loadedDriverInterface.load(), nullptr);
  EXPECT_EQ(catalog.head->driverInterface, loadedDriverInterface.load());
  EXPECT_EQ(calls(), (std::vector<std::string>{"A:create", "A:destroy", "B:create refused",
                                               "A:create"}));
}

TEST_F(ASIOCatalogLoadTest, FailedLoadWithNothingBeforeLeavesNothingLoaded) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  behaviour(1).failCreate = 1;
  ASIODriverCatalog catalog;
  EXPECT_FALSE(catalog.loadByName("Bravo"));
  EXPECT_EQ(catalog.currentIndex, -1);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
  // No creation follows the refusal, as there was no previous driver to bring back.
  EXPECT_EQ(calls(), std::vector<std::string>{"B:create refused"});
}

// There is no shortcut for the driver already loaded: it is destroyed and created again, which
// gives the caller one in its initial state.
TEST_F(ASIOCatalogLoadTest, ReloadingTheSameDriverMakesAFreshInstance) {
  registerDriver("Alpha", 0);
  ASIODriverCatalog catalog;
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"A:create", "A:destroy", "A:create"}));
}

TEST_F(ASIOCatalogLoadTest, UnloadCurrentWithNothingLoadedChangesNothing) {
  registerDriver("Alpha", 0);
  ASIODriverCatalog catalog;
  catalog.unloadCurrent();
  EXPECT_EQ(catalog.currentIndex, -1);
  ASSERT_TRUE(catalog.loadByName("Alpha"));
  catalog.unloadCurrent();
  EXPECT_EQ(catalog.currentIndex, -1);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
  EXPECT_EQ(liveDrivers(), 0);
  // A repeated unload adds no second destroy to the log.
  catalog.unloadCurrent();
  EXPECT_EQ(calls(), (std::vector<std::string>{"A:create", "A:destroy"}));
}

TEST_F(ASIOCatalogLoadTest, ProcessWideCatalogueIsBuiltOnceByTheFirstLoad) {
  registerDriver("Alpha", 0);
  // The test depends on no catalogue being left over: an existing one would have been read before
  // Alpha was registered.
  ASSERT_EQ(asioCatalog, nullptr);
  ASSERT_TRUE(loadDriverByName("Alpha"));
  ASIODriverCatalog* first = asioCatalog;
  ASSERT_NE(first, nullptr);
  // A driver registered now is not seen: the registry was read once.
  registerDriver("Bravo", 1);
  EXPECT_FALSE(loadDriverByName("Bravo"));
  EXPECT_EQ(asioCatalog, first);
  // That miss left Alpha loaded.
  EXPECT_EQ(asioCatalog->currentIndex, 0);
  // Takes the loaded driver down with it and sets the global pointer back to null, so that a later
  // load can build a new catalogue.
  destroyASIOCatalog();
  EXPECT_EQ(asioCatalog, nullptr);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
  EXPECT_EQ(liveDrivers(), 0);
}
