// sonbridge-host's command line: what each argument sets, the combinations
// that follow from one another, and every way a command line is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sonbridge-host/options.h"

namespace {

using namespace sonbridge_host;

// Runs parseOptions on argument lists and checks the Options it fills in or the error text it
// gives. Accepted command lines go mostly through this helper, which reports a refusal with its
// message but still returns the options, so the caller's own checks run too. Refused ones call
// parseOptions directly and look for a part of the message. No device is opened and no file is
// read: names and paths are compared as text, and what the arguments imply, such as the back-end
// and the sides in use, is checked beside what they set.
Options parsed(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  EXPECT_TRUE(parseOptions(args, options, error)) << error;
  return options;
}

// An empty command line is valid. What was left out stays recognisable, as kUnset for the back-end
// and a negative number for the seconds, so that later code can tell a default from a choice; 0
// seconds is a value a user may give.
TEST(Options, NothingToPlayOrRecordPlaysTheDefaultToneOnTheCardOutputSideOnly) {
  const Options o = parsed({});
  EXPECT_EQ(o.toneHz, kDefaultToneHz);
  EXPECT_TRUE(o.wantsCardOutput());
  EXPECT_FALSE(o.wantsCardInput());
  EXPECT_EQ(o.backEnd, BackEnd::kUnset) << "the back-end in force, or DirectSound, is chosen later";
  EXPECT_LT(o.seconds, 0) << "not given";
}

// Both lists hold the same values, once as separate arguments and once joined by an equals sign,
// and have to give the same Options. The space in "Card X" is part of one argument, so it needs no
// quoting here.
TEST(Options, EachOptionSetsItsValueInEitherSpelling) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--backend", "asio", "--driver", "Card X", "--rate", "96000",
                                 "--seconds", "2.5", "--record", "in.wav", "--save", "s.txt",
                                 "--load", "l.txt", "--plugin", "p.dll", "--dialog"},
        std::vector<std::string>{"--backend=asio", "--driver=Card X", "--rate=96000",
                                 "--seconds=2.5", "--record=in.wav", "--save=s.txt",
                                 "--load=l.txt", "--plugin=p.dll", "--dialog"}}) {
    const Options o = parsed(args);
    EXPECT_EQ(o.backEnd, BackEnd::kASIO);
    EXPECT_EQ(o.driver, "Card X");
    EXPECT_EQ(o.rate, 96000);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.recordFile, "in.wav");
    EXPECT_EQ(o.saveFile, "s.txt");
    EXPECT_EQ(o.loadFile, "l.txt");
    EXPECT_EQ(o.pluginPath, "p.dll");
    EXPECT_TRUE(o.dialog);
    // The default tone is filled in only when nothing else gives the run something to do; here
    // --record does, so the frequency stays 0 and the card output side stays out of the run.
    EXPECT_EQ(o.toneHz, 0) << "recording alone plays nothing";
    EXPECT_FALSE(o.wantsCardOutput());
    EXPECT_TRUE(o.wantsCardInput());
  }
}

// Playing needs the card output side and recording the card input side. The loopback, --verify and
// --latency need both by themselves, with no --record, since what they play or pass on depends on
// what comes in or is compared with it.
TEST(Options, TheSidesFollowFromWhatIsPlayedAndRecorded) {
  struct Case {
    std::vector<std::string> args;
    bool output;
    bool input;
  };
  for (const Case& c : {Case{{"--tone", "440"}, true, false},
                        Case{{"--play", "a.wav"}, true, false},
                        Case{{"--record", "a.wav"}, false, true},
                        Case{{"--tone", "440", "--record", "a.wav"}, true, true},
                        Case{{"--loopback"}, true, true},
                        Case{{"--loopback", "--record", "a.wav"}, true, true},
                        Case{{"--verify"}, true, true},
                        Case{{"--latency", "--frame-sizes", "64,256,1024"}, true, true}}) {
    const Options o = parsed(c.args);
    EXPECT_EQ(o.wantsCardOutput(), c.output) << c.args[0];
    EXPECT_EQ(o.wantsCardInput(), c.input) << c.args[0];
  }
  // The sizes keep the order in which they were written.
  EXPECT_EQ(parsed({"--latency", "--frame-sizes", "64,256,1024"}).frameSizes,
            (std::vector<int32_t>{64, 256, 1024}));
}

// An option that belongs to one back-end selects it when --backend is absent. --device is the
// looser one: alone it means DirectSound, but with --backend wasapi it names a WASAPI endpoint and
// the explicit choice stands. Two --device arguments are kept in the order given, which later
// decides their sides.
TEST(Options, ADriverMeansASIOAndADeviceMeansDirectSound) {
  EXPECT_EQ(parsed({"--driver", "X"}).backEnd, BackEnd::kASIO);
  const Options ds = parsed({"--loopback", "--device", "Speakers", "--device", "Microphone"});
  EXPECT_EQ(ds.backEnd, BackEnd::kDirectSound);
  EXPECT_EQ(ds.devices, (std::vector<std::string>{"Speakers", "Microphone"}));
  EXPECT_EQ(parsed({"--backend", "directsound", "--device", "S"}).backEnd, BackEnd::kDirectSound);
  EXPECT_EQ(parsed({"--backend", "wasapi", "--device", "S"}).backEnd, BackEnd::kWASAPI);
  EXPECT_EQ(parsed({"--exclusive"}).backEnd, BackEnd::kWASAPI);
  EXPECT_TRUE(parsed({"--exclusive"}).exclusive);
}

// --list may be narrowed by --backend, and it keeps the default tone from being filled in. --help
// is accepted even beside --tone and --play, a pair that is refused without it, so a user with a
// faulty command line can still reach the help.
TEST(Options, ListAndHelpStandAlone) {
  EXPECT_TRUE(parsed({"--list"}).list);
  EXPECT_EQ(parsed({"--list", "--backend", "asio"}).backEnd, BackEnd::kASIO);
  EXPECT_EQ(parsed({"--list"}).toneHz, 0) << "a listing plays nothing";
  EXPECT_TRUE(parsed({"--rate", "5", "--help", "--tone", "1", "--play", "x"}).help)
      << "help wins over any conflict";
}

// Each message is looked for as a part of the error, so the wording after it may change without
// touching the table. The parts kept are those that tell one fault from another: the option's name
// and what it takes or conflicts with.
TEST(Options, RefusedCommandLinesNameTheirFault) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The rows cover faults of one argument first (unknown, missing or empty value, out of range,
  // repeated), then arguments that are each valid but do not go together. A repeat is a fault even
  // when both values agree, as with --backend asio twice; only --device may come twice, and its
  // third use is refused. The rate of twenty nines is too large for a 64-bit integer, so it must
  // fail as a number and not wrap into one that passes.
  const Case cases[] = {
      {{"--nope"}, "unknown option --nope"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--rate"}, "--rate needs a value"},
      {{"--list=yes"}, "--list takes no value"},
      {{"--backend", "wave"}, "--backend takes asio, directsound or wasapi, not \"wave\""},
      {{"--backend", "asio", "--backend", "asio"}, "--backend is given twice"},
      {{"--rate", "0"}, "--rate takes a whole number"},
      {{"--rate", "44.1k"}, "--rate takes a whole number"},
      {{"--rate", "2000000"}, "--rate takes a whole number"},
      {{"--rate", "-48000"}, "--rate takes a whole number"},
      {{"--rate", "+48000"}, "--rate takes a whole number"},
      {{"--rate", "99999999999999999999"}, "--rate takes a whole number"},
      {{"--frame-size", "0"}, "--frame-size takes a whole number"},
      {{"--frame-size", "512x"}, "--frame-size takes a whole number"},
      {{"--seconds", "-1"}, "--seconds takes a number of seconds"},
      {{"--seconds", "nan"}, "--seconds takes a number of seconds"},
      {{"--seconds", "inf"}, "--seconds takes a number of seconds"},
      {{"--seconds", "1e9"}, "--seconds takes a number of seconds"},
      {{"--tone", "0"}, "--tone takes a frequency"},
      {{"--tone", "loud"}, "--tone takes a frequency"},
      {{"--driver", ""}, "--driver needs an ASIO driver's name"},
      {{"--device", ""}, "--device needs a DirectSound device's name"},
      {{"--device", "a", "--device", "b", "--device", "c"}, "--device is given more than twice"},
      {{"--record", "a.wav", "--record", "b.wav"}, "--record is given twice"},
      {{"--play", ""}, "--play needs a WAV file"},
      {{"--tone", "440", "--play", "a.wav"}, "--tone and --play both feed the card output side"},
      {{"--loopback", "--tone", "440"}, "--loopback feeds the card output side"},
      {{"--loopback", "--play", "a.wav"}, "--loopback feeds the card output side"},
      {{"--backend", "directsound", "--driver", "X"}, "--driver names an ASIO driver"},
      {{"--driver", "X", "--device", "Y"}, "--device names a DirectSound device"},
      {{"--backend", "asio", "--device", "Y"}, "--device names a DirectSound device"},
      {{"--backend", "directsound", "--exclusive"}, "--exclusive is WASAPI's exclusive mode"},
      {{"--driver", "X", "--exclusive"}, "--exclusive is WASAPI's exclusive mode"},
      {{"--list", "--record", "a.wav"}, "--list takes only --backend, --json and --plugin"},
      {{"--list", "--seconds", "1"}, "--list takes only --backend, --json and --plugin"},
      {{"--json"}, "--json goes with --list"},
      {{"--latency", "--tone", "440"}, "--latency plays its own impulses"},
      {{"--latency", "--loopback"}, "--latency plays its own impulses"},
      {{"--list", "--latency"}, "--list takes only"},
      {{"--verify", "--latency"}, "--verify plays its own frame counter"},
      {{"--verify", "--tone", "440"}, "--verify plays its own frame counter"},
      {{"--verify", "--loopback"}, "--verify plays its own frame counter"},
      {{"--list", "--verify"}, "--list takes only"},
      {{"--frame-sizes", "64,256"}, "--frame-sizes sweeps --latency"},
      {{"--latency", "--frame-sizes", "64,,256"}, "--frame-sizes takes frame sizes"},
      {{"--latency", "--frame-sizes", "64,"}, "--frame-sizes takes frame sizes"},
      {{"--latency", "--frame-sizes", "0"}, "--frame-sizes takes frame sizes"},
      {{"--latency", "--frame-sizes", "64", "--frame-size", "64"}, "choose one"},
      {{"--latency", "--frame-sizes", "64", "--record", "a.wav"}, "record one frame size"},
      {{"--list", "--play-device", "A"}, "--list takes only --backend, --json and --plugin"},
      {{"--tone", "1", "--device", "a", "--device", "b"},
       "the second --device names the capture device, but nothing is recorded"},
      {{"--record", "r.wav", "--device", "a", "--device", "b"},
       "the first --device names the playback device, but nothing is played"},
      {{"--record", "r.wav", "--play-device", "a"}, "--play-device names the playback device"},
      {{"--tone", "1", "--record-device", "a"}, "--record-device names the capture device"},
      {{"--loopback", "--device", "a", "--device", "b", "--play-device", "c"},
       "name each device once"},
      {{"--loopback", "--device", "a", "--play-device", "b", "--record-device", "c"},
       "a third device"},
      {{"--play-device", "a", "--play-device", "b"}, "--play-device is given twice"},
      {{"--driver", "X", "--record-device", "Y"}, "--device names a DirectSound device"},
  };
  for (const Case& c : cases) {
    // New for each row, so that a message left by the row before cannot satisfy the search below.
    Options options;
    std::string error;
    EXPECT_FALSE(parseOptions(c.args, options, error)) << c.args[0];
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

}  // namespace

namespace {

// Numbers have one written form that does not depend on what a C library reader happens to accept.
// Values the readers would take in part, such as "5 " or "1e+", must be refused whole, not read up
// to the first odd character.
TEST(Options, EveryNumberIsWrittenInDecimalWithAPointOrAnExponent) {
  struct Option {
    const char* name;
    const char* plain;  // a value it takes
    // Shows that the option works at all; without it the refusals below could pass for a reason
    // unrelated to the number's form.
    bool fraction;
  };
  const Option options[] = {{"--rate", "48000", false},
                            {"--frame-size", "512", false},
                            {"--seconds", "2", true},
                            {"--tone", "440", true}};
  // What the C library's number readers take and the command line does not.
  const char* refused[] = {"0x10", "0x1p3", " 5", "5 ", "+5", "5,5", ".", "e3", "1e", "1e+",
                           "\xef\xbc\x95" /* a full-width digit five */};
  // Only the return value is judged in this loop, so one Options and one error serve all the calls
  // for an option. The 2.5 tells the two kinds apart: --seconds and --tone take it, --rate and
  // --frame-size do not.
  for (const Option& option : options) {
    Options parsed;
    std::string error;
    EXPECT_TRUE(parseOptions({option.name, option.plain}, parsed, error)) << option.name << error;
    EXPECT_EQ(parseOptions({option.name, "2.5"}, parsed, error), option.fraction)
        << option.name << ": a fraction only where the option takes one";
    for (const char* value : refused) {
      EXPECT_FALSE(parseOptions({option.name, value}, parsed, error))
          << option.name << " took \"" << value << "\"";
    }
  }
  // What a row does not set is written as its value when not given: -1 for the seconds and 0 for
  // the rate. A tone of 0 means that the tone is not compared.
  struct Written {
    std::vector<std::string> args;
    double seconds, tone;
    int32_t rate;
  };
  const Written written[] = {
      {{"--seconds", ".5"}, 0.5, 0, 0},       {{"--seconds", "0.5"}, 0.5, 0, 0},
      {{"--seconds", "2."}, 2, 0, 0},         {{"--tone", "1e3"}, -1, 1000, 0},
      {{"--tone", "2.5E+2"}, -1, 250, 0},     {{"--seconds", "5e-1"}, 0.5, 0, 0},
      {{"--rate", "48e3"}, -1, 0, 48000},     {{"--rate", "4.41e4"}, -1, 0, 44100},
  };
  // The expected values have exact binary forms, so plain equality holds for the doubles as well:
  // "5e-1" has to be the same number as "0.5".
  for (const Written& w : written) {
    Options parsed;
    std::string error;
    ASSERT_TRUE(parseOptions(w.args, parsed, error)) << w.args[1] << ": " << error;
    EXPECT_EQ(parsed.seconds, w.seconds) << w.args[1];
    // A row without --tone has nothing to play or record and so gets the default tone, not 0.
    if (w.tone > 0) {
      EXPECT_EQ(parsed.toneHz, w.tone) << w.args[1];
    }
    EXPECT_EQ(parsed.rate, w.rate) << w.args[1];
  }
  // Whether a number is whole is judged by its value, not by its spelling: "4.41e4" above is 44100
  // and passes, while "44.1" is well formed but has a fraction left and is refused.
  Options parsed;
  std::string error;
  EXPECT_FALSE(parseOptions({"--rate", "44.1"}, parsed, error));
  EXPECT_NE(error.find("--rate takes a whole number"), std::string::npos) << error;
  EXPECT_FALSE(parseOptions({"--frame-size", "51.2"}, parsed, error));
}

// Two plain --device arguments are playback and then capture. When one side has an option of its
// own, a single --device takes the other side, whichever comes first on the command line:
// --record-device B with --device A gives A for playback and B for capture. A lone --device is
// kept as eitherDevice, even when the run only records, and both side names stay empty.
TEST(Options, DevicesAreGivenTheirSides) {
  struct Case {
    std::vector<std::string> args;
    const char *play, *record, *either;
  };
  const Case cases[] = {
      {{"--loopback", "--device", "A", "--device", "B"}, "A", "B", ""},
      {{"--loopback", "--device", "A"}, "", "", "A"},
      {{"--loopback", "--play-device", "A", "--device", "B"}, "A", "B", ""},
      {{"--loopback", "--record-device", "B", "--device", "A"}, "A", "B", ""},
      {{"--loopback", "--record-device", "B", "--play-device", "A"}, "A", "B", ""},
      {{"--record", "r.wav", "--device", "B"}, "", "", "B"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.playDevice, c.play);
    EXPECT_EQ(o.recordDevice, c.record);
    EXPECT_EQ(o.eitherDevice, c.either);
    // The options that name a side imply DirectSound just as --device does, even with no plain
    // --device present.
    EXPECT_EQ(o.backEnd, BackEnd::kDirectSound);
  }
}

TEST(Options, DashHAndSlashQuestionMarkAreHelp) {
  for (const char* spelling : {"--help", "-h", "/?"}) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({spelling}, o, error)) << spelling << ": " << error;
    EXPECT_TRUE(o.help) << spelling;
  }
}

// --list with --seconds is refused on its own, so this shows that --version is honoured before
// conflicts are judged. It is a plain switch: a value joined to it is a fault.
TEST(Options, VersionStandsAloneLikeHelp) {
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions({"--version", "--list", "--seconds", "1"}, o, error)) << error;
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(parseOptions({"--version=1"}, o, error));
}

}  // namespace
