// Device lists and readable names, with a fake `pactl` first on PATH and a
// temporary ALSA card list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/audio/device_listing.hpp"
#include "client/audio/output_device.hpp"
#include "client/audio/voice_capture.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "foundation/log/log.hpp"

namespace device_listing_test {

using namespace client::audio;
namespace listing = client::audio::device_listing;
using fake_audio::FakeHost;

// A folder with a `pactl` script that prints the file named after its
// arguments ("list_sinks_short", ...) and fails when there is none.
struct FakePactl {
    // Members are destroyed in reverse order, so the PATH override goes before the folder it
    // points to.
    client_test_support::TempDir dir;
    std::optional<fake_audio::ScopedEnv> path;

    FakePactl() {
        // The script joins its arguments with underscores, so the call list sinks short prints the
        // file list_sinks_short. If a file named hang exists it sleeps instead, and exec replaces
        // the shell so that killing the process also ends the sleep.
        write("pactl",
              "#!/bin/sh\n"
              "f=\"$(dirname \"$0\")/$(echo \"$@\" | tr ' ' _)\"\n"
              "[ -e \"$(dirname \"$0\")/hang\" ] && exec sleep 30\n"
              "[ -f \"$f\" ] || exit 1\n"
              "cat \"$f\"\n");
        std::filesystem::permissions(dir.path() / "pactl", std::filesystem::perms::owner_all);
        // The system folders stay on PATH behind the fake, because the script itself needs
        // dirname, tr, cat and sleep.
        path.emplace("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps the line endings exactly as the test wrote them, including a carriage
        // return.
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

TEST(DeviceListing, PactlNamesWinInTheirOrderAndMonitorsLeaveTheInputList) {
    FakePactl pactl;
    // The name is the second tab-separated field. The rows also cover a carriage return at the
    // end, a row with no third field, an empty line and a line without tabs. The last two must be
    // skipped.
    pactl.write("list_sinks_short", "0\tsink.b\tmodule\ts16le\r\n1\tsink.a\n\nno tab here\n");
    pactl.write("list_sources_short", "0\tsink.b.monitor\tx\n1\tmic.one\tx\n");
    FakeHost host;
    host.add_output("library device");
    // Names from pactl replace the library's list entirely, so the device added to the host does
    // not show up, and the order is that of the rows, not alphabetical.
    EXPECT_EQ(output_device::enumerate_output_devices(host), (std::vector<std::string>{"sink.b", "sink.a"}));
    EXPECT_EQ(client::voice_capture::enumerate_input_devices(host), (std::vector<std::string>{"mic.one"}));
}

TEST(DeviceListing, LibraryNamesAreDeduplicatedByCard) {
    FakePactl pactl;  // prints nothing: every call fails
    FakeHost host;
    // Names that share a CARD value count as one device, and the best form is kept: plughw beats
    // hw, sysdefault and dmix for PCH, and hw beats dsnoop for USB. The entry default comes first
    // in the result although it was added last.
    for (const char* n : {"hw:CARD=PCH,DEV=0", "front", "plughw:CARD=PCH,DEV=0", "sysdefault:CARD=PCH", "dmix:CARD=PCH",
                          "hw:CARD=USB,DEV=0", "dsnoop:CARD=USB", "default"})
        host.add_output(n);
    host.add_input("hw:CARD=Mic");
    // Index 1 is front, the second device added. Its name cannot be read, so it is left out while
    // the rest of the list is still returned.
    host.list[1]->unreadable_name = true;
    EXPECT_EQ(output_device::enumerate_output_devices(host),
              (std::vector<std::string>{"default", "plughw:CARD=PCH,DEV=0", "hw:CARD=USB,DEV=0"}));
    // Equal ranks keep the first.
    FakeHost same;
    same.add_output("front:CARD=X");
    same.add_output("surround:CARD=X");
    EXPECT_EQ(output_device::enumerate_output_devices(same), (std::vector<std::string>{"front:CARD=X"}));
    FakeHost broken;
    broken.unreadable_list = true;
    EXPECT_TRUE(output_device::enumerate_output_devices(broken).empty());
}

TEST(DeviceListing, CleanDescription) {
    struct Case {
        const char* in;
        const char* out;
    };
    // One known ending is removed at most, and then the spaces around the text. Dropping HiFi
    // leaves Analog Stereo in place, and dropping Fallback leaves Mono, even though Analog Stereo
    // is removed when it stands last.
    const Case cases[] = {{"Built-in Audio Analog Stereo", "Built-in Audio"},
                          {"Card Analog Stereo HiFi", "Card Analog Stereo"},
                          {"  USB Mic Mono Fallback ", "USB Mic Mono Fallback"},
                          {"Thing Digital Stereo", "Thing"},
                          {"Plain", "Plain"}};
    for (const Case& c : cases) EXPECT_EQ(listing::clean_description(c.in), c.out) << c.in;
}

TEST(DeviceListing, ReadableNamesFromPactlCardsOrTheRawName) {
    FakePactl pactl;
    // A description counts only within its own sink block. lonely.sink has none, and the one under
    // Sink 3 must not be borrowed for it, so the raw name is returned.
    pactl.write("list_sinks",
                "Sink #0\n\tName: other.sink\n\tDescription: Not This One\n"
                "Sink #1\n\tName: wanted.sink\n\tState: IDLE\n\tx\n\tDescription: Speakers Analog Stereo\n"
                "Sink #2\n\tName: lonely.sink\nSink #3\n\tDescription: Belongs To Sink 3\n");
    // The readable card name comes from the line after the card's entry, cut before the word at.
    // The last card has no such line, so its lookup must stop at the end of the file and fall back
    // to the raw name.
    pactl.write("cards",
                " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                " 1 [Last           ]: USB - Last card\n");
    const std::filesystem::path cards = pactl.file("cards");
    struct Case {
        const char* raw;
        const char* pretty;
    };
    // The alsa_output name matches no sink, so it is tidied by hand: the prefix and the last
    // dotted part are dropped, and dashes and underscores become spaces.
    const Case cases[] = {
        {"default", "Default (system)"},
        {"wanted.sink", "Speakers"},
        {"lonely.sink", "lonely.sink"},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH"},
        {"hw:CARD=Last", "hw:CARD=Last"},
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", "pci 0000 00 1f.3"},
        {"Speakers (Realtek High Definition Audio)", "Speakers (Realtek High Definition Audio)"},
    };
    for (const Case& c : cases) EXPECT_EQ(listing::resolve_pretty(c.raw, listing::OUTPUT, cards), c.pretty) << c.raw;
}

TEST(DeviceListing, APactlThatHangsIsKilledAndCountsAsFailed) {
    FakePactl pactl;
    pactl.write("hang", "");
    // The fake would sleep for 30 seconds, so the result has to come from a time limit inside
    // run_pactl. It is the same nullopt as for a failed call.
    EXPECT_EQ(listing::run_pactl({"list", "sinks", "short"}), std::nullopt);
}

TEST(DeviceListing, StartUpLogLines) {
    FakePactl pactl;
    // The quote inside the name must be escaped in the log. There is no list_sinks file to
    // describe the sink, so the pretty name is the raw one.
    pactl.write("list_sinks_short", "0\tsink\"q\tx\n");
    FakeHost host;
    quarn::log::Capture log;
    output_device::log_output_devices(host);
    EXPECT_TRUE(log.contains("[audio-out] output devices (deduped): 1"));
    EXPECT_TRUE(log.contains("[audio-out] raw=\"sink\\\"q\" pretty=\"sink\\\"q\""));
    // Neither pactl nor the host offers an input here, and the count line is still written, with
    // zero.
    client::voice_capture::log_input_devices(host);
    EXPECT_TRUE(log.contains("[voice] input devices (deduped): 0"));
}

}  // namespace device_listing_test
