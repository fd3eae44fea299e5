#!/usr/bin/env python3
"""sonbridge-host --list --json under Wine, read as a script reads it: one
JSON object whose "wasapi" part holds the endpoints the text listing shows,
with the same names, default marks, mix formats, periods and rates, beside
the "asio" and "directsound" parts.
    list_json_test.py WINE TOOL_EXE"""
import json
import re
import subprocess
import sys

wine, tool = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*args):
    done = subprocess.run([wine, tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    out = done.stdout.decode("utf-8").replace("\r\n", "\n")
    if done.returncode != 0:
        sys.exit("FAILED: %s ended with %d\n%s%s" % (" ".join(args), done.returncode, out,
                                                     done.stderr.decode("utf-8", "replace")))
    return out


def text_endpoints(text, heading):
    """The endpoints under one WASAPI heading of the text listing."""
    part = text[text.index(heading):]
    part = part[part.index("\n") + 1:]
    endpoints = []
    for line in part.split("\n"):
        named = re.match(r'^  "(.*)"( \(default\))?( \(whichever endpoint is the default\))?$', line)
        if named:
            endpoints.append({"name": named.group(1), "default": bool(named.group(2)),
                              "followsDefault": bool(named.group(3))})
            continue
        if not line.startswith("      "):
            break
        mix = re.match(r"^      mix (\d+) Hz, (\d+) channels, (\d+)-bit( float)?; "
                       r"period ([\d.]+) ms \((\d+) frames\), minimum ([\d.]+) ms \((\d+) frames\)$", line)
        rates = re.match(r"^      shared mode rates ([\d, ]+) Hz", line)
        if mix:
            endpoints[-1]["mix"] = mix.groups()
        elif rates:
            endpoints[-1]["rates"] = [int(r) for r in rates.group(1).split(", ")]
    return endpoints


text = run("--list")
listing = json.loads(run("--list", "--json"))
check(set(listing) == {"plugin", "asio", "directsound", "wasapi"}, "top-level keys: %s" % sorted(listing))
wasapi = listing.get("wasapi", {})
check(wasapi.get("mode") == "shared", "mode")
for side, heading in (("render", "WASAPI render endpoints"), ("capture", "WASAPI capture endpoints")):
    shown = text_endpoints(text, heading)
    listed = wasapi.get(side, [])
    check(len(shown) >= 1, "the text shows no %s endpoint" % side)
    check([e["name"] for e in listed] == [e["name"] for e in shown],
          "%s names: %s against %s" % (side, listed, shown))
    check([e["default"] for e in listed] == [e["default"] for e in shown], "%s default marks" % side)
    check(sum(e["default"] for e in listed) == 1, "one default %s endpoint" % side)
    # The dialog's "Default", which follows whichever endpoint is the
    # default, is listed first and marked so, in both forms.
    check([e["name"] for e in listed if e.get("followsDefault")] == ["Default"] and
          listed[0].get("followsDefault"), "%s lists the dialog's Default first: %s" % (side, listed))
    check([e["followsDefault"] for e in shown] == [e.get("followsDefault") for e in listed],
          "%s follows-default marks" % side)
    for json_endpoint, text_endpoint in zip(listed, shown):
        mix, period = json_endpoint.get("mix"), json_endpoint.get("period")
        if json_endpoint.get("followsDefault"):
            check(mix is None and period is None, "Default has no mix format of its own")
            if side == "render":
                check(json_endpoint.get("rates") == text_endpoint.get("rates") and json_endpoint.get("rates"),
                      "Default's rates %s" % json_endpoint)
            continue
        check(mix and period and "mix" in text_endpoint, "%s mix format and periods: %s, text %s" %
              (side, json_endpoint, text_endpoint))
        if not (mix and period and "mix" in text_endpoint):
            continue
        rate, channels, bits, is_float, default_ms, default_frames, minimum_ms, minimum_frames = text_endpoint["mix"]
        check((mix["rate"], mix["channels"], mix["sampleBits"], mix["float"]) ==
              (int(rate), int(channels), int(bits), bool(is_float)), "%s mix %s" % (side, mix))
        check(round(period["defaultMs"], 1) == float(default_ms) and period["defaultFrames"] == int(default_frames),
              "%s default period %s" % (side, period))
        check(round(period["minimumMs"], 1) == float(minimum_ms) and period["minimumFrames"] == int(minimum_frames),
              "%s minimum period %s" % (side, period))
        check(period["defaultFrames"] == round(period["defaultMs"] * mix["rate"] / 1000), "frames from ms")
        if side == "render":
            check(json_endpoint.get("rates") == text_endpoint.get("rates"), "render rates %s" % json_endpoint)
            check(mix["rate"] in json_endpoint.get("rates", []), "the mix rate is offered")
        else:
            check("rates" not in json_endpoint, "capture endpoints list no rates")
in_force = re.search(r"WASAPI, shared mode: rate in force (\d+) Hz, frame size (\d+) frames, (\d+)-bit samples,\n"
                     r"      latency in (\d+) frames \([\d.]+ ms\), out (\d+) frames", text)
check(in_force is not None, "the text's figures in force")
if in_force:
    latency = wasapi.get("latency", {})
    check((wasapi.get("rate"), wasapi.get("frameSize"), wasapi.get("sampleBits"), latency.get("inputFrames"),
           latency.get("outputFrames")) == tuple(int(g) for g in in_force.groups()), "figures in force %s" % wasapi)
    check(wasapi.get("rate") and abs(latency.get("outputMs", 0) - 1000.0 * latency.get("outputFrames", 0) /
                                     wasapi["rate"]) < 0.001, "output ms %s" % latency)

# The back-end asked for alone: only its key beside the plug-in's.
only = json.loads(run("--list", "--json", "--backend", "wasapi"))
check(set(only) == {"plugin", "wasapi"}, "--backend wasapi keys: %s" % sorted(only))
check(only.get("wasapi", {}).get("render") == wasapi.get("render"), "the same endpoints alone")

if failures:
    print(text)
    print(json.dumps(listing, indent=2))
    sys.exit("FAILED:\n  " + "\n  ".join(failures))
print("the JSON listing holds the %d render and %d capture endpoints the text shows" %
      (len(wasapi.get("render", [])), len(wasapi.get("capture", []))))
