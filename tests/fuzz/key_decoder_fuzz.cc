// The key decoder on any byte stream: every event is a key code (a character
// the decoder can give, or a known extended key), no call gives more than
// DecodedKeys::kMaxKeys, and the silence after the stream always brings the
// decoder back to rest. A stream of valid key sequences, cut at any points and
// with silences between keys, gives exactly the keys it was made of, also
// after any garbage that a silence ended.
//
// Input: byte 0, bit 0: the line-end rule of a key file (CR, LF, CR LF are one
// Enter); bits 1-2: the mode (0: the rest is raw bytes; 1: the rest chooses
// valid keys; 2: byte 1 gives a garbage length, then that much garbage, a
// silence, and valid keys chosen by what is left). Valid keys take three bytes
// each: two choose the key, the third where its bytes are cut (bits 0-6) and
// whether a silence follows it (bit 7).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/text/cp437.h"

namespace {

using platform::DecodedKeys;
using platform::KeyDecoder;
using platform::kExtendedKey;

constexpr uint8_t kEsc = 27;

[[noreturn]] void Fail(const char* what, size_t at) {
  std::fprintf(stderr, "key_decoder: %s (at %zu)\n", what, at);
  std::abort();
}

bool KnownScan(uint8_t scan) {
  switch (scan) {
    case platform::kScanCtrlAt:
    case platform::kScanHome: case platform::kScanUp: case platform::kScanPageUp:
    case platform::kScanLeft: case platform::kScanRight: case platform::kScanEnd:
    case platform::kScanDown: case platform::kScanPageDown: case platform::kScanInsert:
    case platform::kScanDelete: case platform::kScanF11: case platform::kScanF12:
      return true;
    default:
      return scan >= platform::kScanF1 && scan < platform::kScanF1 + 10;
  }
}

// An event is a key code: a character other than 127 (the terminal's Backspace
// is given as 8), and no LF under the key-file rule; or a known extended key.
void CheckEvents(const DecodedKeys& keys, bool lineEndsAreEnter, size_t at,
                 std::vector<uint16_t>& out) {
  if (keys.count < 0 || keys.count > DecodedKeys::kMaxKeys) Fail("event count out of range", at);
  for (int i = 0; i < keys.count; ++i) {
    uint16_t e = keys.keys[i];
    if (e & kExtendedKey) {
      if ((e & ~0x1FF) != 0 || !KnownScan(static_cast<uint8_t>(e & 0xFF))) {
        Fail("unknown extended key", at);
      }
    } else if (e > 255 || e == 127 || (lineEndsAreEnter && e == 10)) {
      Fail("event is not a key code", at);
    }
    out.push_back(e);
  }
}

// ---- valid key sequences ------------------------------------------------------

struct Key {
  std::string bytes;            // as a terminal sends them
  std::vector<uint16_t> events; // what they must give
  bool needsSilence;            // a lone ESC is Esc only after a silence
};

uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(kExtendedKey | scan); }

std::vector<Key> BuildKeys(bool lineEndsAreEnter) {
  std::vector<Key> keys;
  for (int c = 0; c < 128; ++c) {
    if (c == kEsc) continue;
    uint16_t e = static_cast<uint16_t>(c);
    if (c == 10 && lineEndsAreEnter) e = 13;
    if (c == 127) e = 8;
    if (c == 0 && !lineEndsAreEnter) e = Ext(platform::kScanCtrlAt);
    keys.push_back({std::string(1, static_cast<char>(c)), {e}, false});
  }
  for (int c = 128; c < 256; ++c) {
    std::string glyph;
    platform::AppendCp437Glyph(static_cast<uint8_t>(c), glyph);
    keys.push_back({glyph, {static_cast<uint16_t>(c)}, false});
  }
  keys.push_back({"\x1b", {kEsc}, true});
  // Alt + key: ESC, then the key. At a terminal one unknown key, dropped whole;
  // in a key file the Esc key and then the key.
  for (int c = 1; c < 128; ++c) {
    if (c == '[' || c == 'O' || c == kEsc || (lineEndsAreEnter && c < 32)) continue;
    std::vector<uint16_t> events;
    if (lineEndsAreEnter) events = {kEsc, static_cast<uint16_t>(c == 127 ? 8 : c)};
    keys.push_back({std::string("\x1b") + static_cast<char>(c), events, false});
  }
  if (!lineEndsAreEnter) {
    for (const char* alt : {"\x1b\x1b[A", "\x1b\x1bOD", "\x1b\x1b[3~", "\x1b\x1b[[B",
                            "\x1b\xc3\xa9", "\x1b\xe2\x95\x90", "\x1b\x1bx"}) {
      keys.push_back({alt, {}, false});
    }
    keys.push_back({"\x1b\x1b", {}, true});  // Alt with Esc: complete only after a silence
  }
  const struct { char final; uint8_t scan; } letters[] = {
      {'A', platform::kScanUp},   {'B', platform::kScanDown}, {'C', platform::kScanRight},
      {'D', platform::kScanLeft}, {'H', platform::kScanHome}, {'F', platform::kScanEnd},
  };
  for (auto l : letters) {
    keys.push_back({std::string("\x1b[") + l.final, {Ext(l.scan)}, false});
    keys.push_back({std::string("\x1bO") + l.final, {Ext(l.scan)}, false});
    for (char m = '2'; m <= '8'; ++m) {  // modified: an unknown key
      keys.push_back({std::string("\x1b[1;") + m + l.final, {}, false});
    }
  }
  for (int i = 0; i < 4; ++i) {
    const char final = static_cast<char>('a' + i);  // the rxvt modified arrows
    keys.push_back({std::string("\x1b[") + final, {}, false});
    const char pq = static_cast<char>('P' + i);     // F1..F4
    keys.push_back({std::string("\x1bO") + pq, {Ext(static_cast<uint8_t>(platform::kScanF1 + i))},
                    false});
    keys.push_back({std::string("\x1b[1;5") + pq, {}, false});
  }
  const struct { int n; uint8_t scan; } tildes[] = {
      {1, platform::kScanHome},    {2, platform::kScanInsert},   {3, platform::kScanDelete},
      {4, platform::kScanEnd},     {5, platform::kScanPageUp},   {6, platform::kScanPageDown},
      {7, platform::kScanHome},    {8, platform::kScanEnd},      {11, platform::kScanF1},
      {12, platform::kScanF1 + 1}, {13, platform::kScanF1 + 2},  {14, platform::kScanF1 + 3},
      {15, platform::kScanF1 + 4}, {17, platform::kScanF1 + 5},  {18, platform::kScanF1 + 6},
      {19, platform::kScanF1 + 7}, {20, platform::kScanF1 + 8},  {21, platform::kScanF1 + 9},
      {23, platform::kScanF11},    {24, platform::kScanF12},
  };
  for (auto t : tildes) {
    const std::string n = std::to_string(t.n);
    keys.push_back({"\x1b[" + n + "~", {Ext(t.scan)}, false});
    for (const char* final : {"^", "@", ";2~", ";5~", ";16~"}) {  // modified: an unknown key
      keys.push_back({"\x1b[" + n + final, {}, false});
    }
  }
  keys.push_back({"\x1b[Z", {}, false});
  for (int i = 0; i < 5; ++i) {  // the Linux console's F1..F5
    keys.push_back({std::string("\x1b[[") + static_cast<char>('A' + i),
                    {Ext(static_cast<uint8_t>(platform::kScanF1 + i))}, false});
  }
  return keys;
}

const std::vector<Key>& Keys(bool lineEndsAreEnter) {
  static const std::vector<Key> file = BuildKeys(true);
  static const std::vector<Key> terminal = BuildKeys(false);
  return lineEndsAreEnter ? file : terminal;
}

// Feeds the keys chosen by data, cut inside keys and with silences between
// them as data says, and checks the events against the keys' own.
void RunValidKeys(KeyDecoder& decoder, bool lineEndsAreEnter, const uint8_t* data, size_t size,
                  bool firstMayBeLineFeed) {
  const std::vector<Key>& keys = Keys(lineEndsAreEnter);
  std::vector<uint16_t> expected, got;
  bool afterCr = false;  // the key-file rule: a LF right after a CR goes with it
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const Key& key = keys[(static_cast<size_t>(data[at]) << 8 | data[at + 1]) % keys.size()];
    if (key.bytes[0] == '\n' && at == 0 && !firstMayBeLineFeed) continue;
    const size_t cut = (data[at + 2] & 0x7F) % (key.bytes.size() + 1);
    const bool silence = (data[at + 2] & 0x80) != 0 || key.needsSilence;

    if (lineEndsAreEnter && afterCr && key.bytes == "\n") {
      // swallowed with the CR before it
    } else {
      expected.insert(expected.end(), key.events.begin(), key.events.end());
    }
    afterCr = lineEndsAreEnter && key.bytes == "\r";

    for (size_t i = 0; i < key.bytes.size(); ++i) {
      if (i == cut && i > 0) {
        // A cut inside a sequence: nothing is given early and the decoder
        // waits for the rest. A copy of it (as a reader handing the decoder
        // on would make) goes on in its place.
        if (!decoder.Pending()) Fail("decoder not waiting inside a sequence", at);
        KeyDecoder copy = decoder;
        decoder = copy;
      }
      CheckEvents(decoder.Feed(static_cast<uint8_t>(key.bytes[i])), lineEndsAreEnter, at, got);
      if (i + 1 < key.bytes.size() && got.size() != expected.size() - key.events.size()) {
        Fail("event given before its sequence was complete", at);
      }
    }
    if (silence) CheckEvents(decoder.Timeout(), lineEndsAreEnter, at, got);
    if (decoder.Pending()) Fail("decoder still waiting after a whole key", at);
  }
  CheckEvents(decoder.Timeout(), lineEndsAreEnter, size, got);
  if (got != expected) Fail("valid keys decoded differently", size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool lineEndsAreEnter = (data[0] & 1) != 0;
  const int mode = (data[0] >> 1) & 3;
  ++data, --size;
  KeyDecoder decoder(lineEndsAreEnter);
  std::vector<uint16_t> events;

  if (mode == 1) {
    RunValidKeys(decoder, lineEndsAreEnter, data, size, true);
    return 0;
  }
  size_t garbage = size;
  if (mode == 2) {
    if (size == 0) return 0;
    garbage = data[0] < size - 1 ? data[0] : size - 1;
    ++data, --size;
  }
  for (size_t i = 0; i < garbage; ++i) {
    CheckEvents(decoder.Feed(data[i]), lineEndsAreEnter, i, events);
  }
  CheckEvents(decoder.Timeout(), lineEndsAreEnter, garbage, events);
  if (decoder.Pending()) Fail("decoder still waiting after the silence", garbage);
  if (mode == 2) {
    // After a silence the decoder is at rest: valid keys read as themselves.
    // (A LF first could belong to a CR at the garbage's end.)
    RunValidKeys(decoder, lineEndsAreEnter, data + garbage, size - garbage, false);
  }
  return 0;
}
