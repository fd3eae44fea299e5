// The control codes the host passes to OnControlMessage, and the reports
// the instance sends back, one row per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/linked_plugin.h"

namespace {

// Sends one control message at a time to a linked plugin instance and compares the messages the
// host double recorded with an expected list, order included. The main test is a table: each row
// brings a fresh instance to a starting back-end, clears the record, sends its message, then
// checks the reports and the active kind. That kind is process-wide and must be put back between
// rows. Installed ASIO drivers and a fake DirectSound stand behind the instance, so reported
// sizes, rates and pin counts are those the test set up or the fakes supply.
struct Report {
  int32_t code;
  int32_t arg;
  bool hasPointee;
  int32_t pointee;
  bool operator==(const Report& o) const {
    return code == o.code && arg == o.arg && hasPointee == o.hasPointee &&
           (!hasPointee || pointee == o.pointee);
  }
};

// Found by gtest when a list comparison fails, so a mismatch prints as {138, 1 -> 48000} instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r) {
  out << "{" << r.code << ", " << r.arg;
  if (r.hasPointee) out << " -> " << r.pointee;
  return out << "}";
}

// A report whose value carries no pointee; ptr below builds one whose pointed-to number is
// compared as well.
Report msg(int32_t code, int32_t arg) { return Report{code, arg, false, 0}; }
Report ptr(int32_t code, int32_t arg, int32_t pointee) { return Report{code, arg, true, pointee}; }

struct Row {
  const char* label;
  int32_t kind;         // activeDriverKind before the message
  bool running;         // the active back-end streams
  int32_t code;
  int32_t number;       // *value for the numeric codes
  const char* text;     // value for 1033
  std::vector<Report> reports;
  // Equal to kind where the message must be refused or has nothing to do with the back-end.
  int32_t kindAfter;
  bool driverKeepsRate = false;  // the ASIO driver stays at its rate
};

// The two drivers differ in output count and the second has its own buffer size, so a report tells
// which one answered: 4 pins for Alpha, 6 pins and 128 frames for Beta.
class ControlMessages : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    registerDriver("Alpha", 0);
    registerDriver("Beta", 1);
    behaviour(0).outputChannels = 4;
    behaviour(1).outputChannels = 6;
    behaviour(1).preferredSize = 128;
    activeDriverKind = driver_kind::kNone;
  }
  void TearDown() override {
    // A failed ASSERT leaves a row before its own destroy, so instances still alive are removed
    // here, before the base fixture goes.
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    activeDriverKind = driver_kind::kNone;
    ASIOTest::TearDown();
  }

  // The instance's reports to the host: pins, property changes, control
  // messages to the other instance, frame size and rate.
  std::vector<Report> reports() {
    std::vector<Report> kept;
    for (const HostMessage& m : host.messages()) {
      // Other recorded codes are dropped, so a row need not list them; the kept ones stay in the
      // order sent.
      if (m.code == 2 || m.code == 3 || m.code == 29 || m.code == 133 || m.code == 137 ||
          m.code == 138) {
        kept.push_back(Report{m.code, m.arg, m.hasPointee, m.pointee});
      }
    }
    return kept;
  }

  // As a member it is built before SetUp and outlives TearDown, so the fake is there for as long
  // as an instance exists.
  fake_dsound::World world;
  PluginModule plugin = linkedPlugin();
};

TEST_F(ControlMessages, EachCodeActsAndReportsAsTheHostExpects) {
  const std::vector<Row> rows = {
      {"rate under DirectSound", 2, false, 128, 48000, nullptr,
       {ptr(138, 1, 48000), msg(29, 128)}, 2},
      {"the rate in force", 2, false, 128, 44100, nullptr, {msg(29, 128)}, 2},
      {"rate with no back-end", -1, false, 128, 48000, nullptr, {msg(29, 128)}, -1},
      {"rate under ASIO", 1, false, 128, 44100, nullptr, {ptr(138, 1, 44100), msg(29, 128)}, 1},
      {"frame size under DirectSound", 2, false, 129, 512, nullptr,
       {ptr(137, 1, 512), msg(29, 129)}, 2},
      // The driver's own size stays; the host hears it instead of its own.
      {"frame size under ASIO", 1, false, 129, 512, nullptr, {ptr(137, 1, 256), msg(29, 129)}, 1},
      {"the ASIO frame size in force", 1, false, 129, 256, nullptr, {msg(29, 129)}, 1},
      // A refused value is answered with the value in force.
      {"frame size not positive", 2, false, 129, 0, nullptr, {ptr(137, 1, 8192), msg(29, 129)}, 2},
      {"negative frame size", 2, false, 129, -5, nullptr, {ptr(137, 1, 8192), msg(29, 129)}, 2},
      {"frame size while streaming", 2, true, 129, 512, nullptr,
       {ptr(137, 1, 8192), msg(29, 129)}, 2},
      {"rate not positive", 2, false, 128, 0, nullptr, {ptr(138, 1, 44100), msg(29, 128)}, 2},
      {"rate while streaming", 2, true, 128, 48000, nullptr, {ptr(138, 1, 44100), msg(29, 128)}, 2},
      {"a rate the ASIO driver does not take", 1, false, 128, 44100, nullptr,
       {ptr(138, 1, 48000), msg(29, 128)}, 1, true},
      {"back-end already in force", 2, false, 2048, 2, nullptr, {}, 2},
      {"no such back-end", 2, false, 2048, 4, nullptr, {}, 2},
      {"DirectSound to WASAPI", 2, false, 2048, 3, nullptr,
       {ptr(137, 1, 512), ptr(138, 1, 48000), ptr(133, 1025, 3), msg(29, 2048)}, 3},
      {"DirectSound to ASIO", 2, false, 2048, 1, nullptr,
       {ptr(137, 1, 256), ptr(138, 1, 48000), msg(2, 4), ptr(133, 1025, 1), msg(29, 2048)}, 1},
      {"a first back-end", -1, false, 2048, 2, nullptr,
       {ptr(137, 1, 8192), ptr(138, 1, 44100), msg(2, 2), ptr(133, 1025, 2), msg(29, 2048)}, 2},
      {"back-end change while streaming", 2, true, 2048, 1, nullptr, {}, 2},
      {"ASIO driver by name, any case", 1, false, 1033, 0, "bETA",
       {ptr(137, 1, 128), ptr(138, 1, 48000), msg(2, 6), msg(133, 1025)}, 1},
      {"a name not installed", 1, false, 1033, 0, "Gamma", {}, 1},
      {"a name under DirectSound", 2, false, 1033, 0, "Beta", {}, 2},
      {"role to the free side", 2, false, 1032, 1, nullptr, {msg(3, 2), msg(2, 0), msg(29, 1032)}, 2},
      {"role that is no side", 2, false, 1032, 7, nullptr, {}, 2},
      {"the other instance changed the back-end", 2, false, 1025, 0, nullptr,
       {ptr(137, 1, 8192), ptr(138, 1, 44100)}, 2},
      {"owner context", 2, false, 1024, 100, nullptr, {}, 2},
      {"an unknown code", 2, false, 999, 5, nullptr, {}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The ASIO rows count on this start: asking for 44100 is then a change, and a driver that
    // keeps its rate answers 48000.
    behaviour(0).sampleRate = 48000;
    behaviour(1).sampleRate = 48000;
    behaviour(0).keepsRate = row.driverKeepsRate;
    PlugIn* instance = asPlugIn(host.create(plugin));
    ASSERT_NE(instance, nullptr);
    // The instance is brought in step with the kind as the other instance's
    // change would bring it, before the host's message.
    activeDriverKind = row.kind;
    instance->OnControlMessage(1025, nullptr, 0);
    if (row.running) {
      host.answers.processing = 1;
      instance->StartProcessing();
      // Checks the DirectSound driver only, so a row marked running must have kind 2.
      ASSERT_TRUE(sharedDSDriver->isRunning());
    }
    // The 1025 above reports size and rate itself, which would otherwise precede the row's own
    // reports.
    host.clearMessages();

    int32_t number = row.number;
    // Text wins when present; otherwise the instance gets a pointer to the local copy, leaving the
    // table untouched.
    void* value = row.text ? const_cast<char*>(row.text) : static_cast<void*>(&number);
    instance->OnControlMessage(row.code, value, 0);
    EXPECT_EQ(reports(), row.reports);
    EXPECT_EQ(activeDriverKind.load(), row.kindAfter);

    if (row.running) {
      // Cleared before stopping, since StopProcessing stops the back-end once the host no longer
      // processes.
      host.answers.processing = 0;
      instance->StopProcessing();
      EXPECT_EQ(sharedDSDriver->isRunning(), 0) << "the streaming back-end could still be stopped";
    }
    // The role row needs the other side free, so no instance may outlast its row.
    host.destroy(instance);
    activeDriverKind = driver_kind::kNone;
  }
}

// Adopting a context does not make the instance owner: 555 is stored, but the host's answer of 100
// differs from it.
TEST_F(ControlMessages, TheOwnerContextIsAdoptedAndTheNotifiedDialogFollows) {
  PlugIn* instance = asPlugIn(host.create(plugin));
  int32_t context = 555;
  instance->OnControlMessage(1024, &context, 0);
  EXPECT_EQ(instance->ownerContext, 555);
  EXPECT_FALSE(instance->isOwner()) << "the host still answers 100";
}

}  // namespace
