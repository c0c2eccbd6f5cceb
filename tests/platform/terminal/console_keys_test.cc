// Keys: the byte decoder as a table (every sequence also split at every
// point), then TakeKey / KeyWaiting over scripted keys and the break key.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "platform/terminal/key_decoder.h"
#include "tests/support/test_base.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::ConsoleFinish;
using platform::ConsoleWrite;
using platform::CursorColumn;
using platform::CursorRow;
using platform::DecodedKeys;
using platform::KeyDecoder;
using platform::KeyWaiting;
using platform::PlaceCursor;
using platform::StartTone;
using platform::TakeKey;
using platform::WaitMilliseconds;
using platform::kExtendedKey;
using platform::kScanCtrlAt;
using platform::kScanF11;
using platform::kScanF12;
using platform::kScanLeft;
using platform::kScanUp;

// Marks a scan code as an extended key, which keeps it apart from a character of the same number:
// X(72) is the Up arrow, plain 72 is the letter H.
constexpr uint16_t X(uint8_t scan) { return kExtendedKey | scan; }

// Feeds the bytes one at a time and collects the keys in order. It never calls Timeout, so an
// unfinished sequence stays held in the decoder and a later call can go on with it.
std::vector<uint16_t> Decode(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<uint16_t> keys;
  for (char ch : bytes) {
    DecodedKeys out = decoder.Feed(static_cast<uint8_t>(ch));
    // One byte can give no key or more than one: in a key file Esc is held until the next byte
    // shows what it was, so the x of Esc x brings both 27 and 'x'.
    keys.insert(keys.end(), out.keys, out.keys + out.count);
  }
  return keys;
}

// Decodes a whole input with a decoder of its own, then lets silence settle what is still held: a
// lone Esc becomes 27, while a cut sequence such as Esc [ 1 ; 5 gives nothing.
std::vector<uint16_t> DecodeAll(std::string_view bytes, bool lineEndsAreEnter) {
  KeyDecoder decoder(lineEndsAreEnter);
  std::vector<uint16_t> keys = Decode(decoder, bytes);
  DecodedKeys out = decoder.Timeout();
  keys.insert(keys.end(), out.keys, out.keys + out.count);
  // Silence must settle everything; a byte still held here would leak into the keys that come
  // next.
  EXPECT_FALSE(decoder.Pending());
  return keys;
}

// One row of the decoder table: the input bytes, the keys they must give, and which kind of input
// the decoder takes them for.
struct DecodeCase {
  const char* name;
  // A row with a zero byte must pass the length to the string, since a bare literal would end at
  // the zero.
  std::string bytes;
  std::vector<uint16_t> keys;
  // False reads as a terminal, true as a key file. In a file CR, LF and CR LF are each one Enter,
  // so CR CR LF gives two; LF CR also gives two, because a LF joins the CR before it but a CR does
  // not join a LF. A zero byte is key 0 in a file and extended Ctrl-@ at a terminal.
  bool lineEndsAreEnter = false;
};

const std::vector<DecodeCase>& DecodeCases() {
  // Some literals are cut in two, as "\x7f" "b", because a hex escape takes in every hex digit
  // after it and would swallow the b. A character is expected as its code page 437 byte: C3 A9 is
  // U+00E9, which is 130 there.
  static const std::vector<DecodeCase> cases = {
      {"plain text", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"control codes pass", "\x01\x03\x13\x11\x1a", {1, 3, 19, 17, 26}},
      {"terminal Ctrl-@ is an extended key", std::string("a\0b", 3), {'a', X(kScanCtrlAt), 'b'}},
      {"file zero byte stays 0", std::string("a\0b", 3), {'a', 0, 'b'}, true},
      {"backspace 127 is 8", "\x7f\x08", {8, 8}},
      {"terminal CR and LF", "\r\n", {13, 10}},
      {"file CR LF is one Enter", "a\r\nb", {'a', 13, 'b'}, true},
      {"file lone LF is Enter", "a\nb\n", {'a', 13, 'b', 13}, true},
      {"file CR CR LF", "\r\r\n", {13, 13}, true},
      {"file LF CR", "\n\r", {13, 13}, true},
      {"lone Esc after silence", "\x1b", {27}},
      {"lone Esc after silence in a file", "\x1b", {27}, true},
      // At a terminal ESC and what follows at once are one Alt combination,
      // dropped whole; a key file has no Alt key, so there it is Esc and more.
      {"Alt letter", "\x1bxa", {'a'}},
      {"Esc then letter in a file", "\x1bx", {27, 'x'}, true},
      {"Alt Enter and Alt Backspace", "\x1b\r\x1b\x7f" "b", {'b'}},
      {"Esc then Enter in a file", "\x1b\r", {27, 13}, true},
      {"Alt Esc", "\x1b\x1b", {}},
      {"Esc Esc in a file", "\x1b\x1b", {27, 27}, true},
      {"Alt with a key sequence", "\x1b\x1b[A\x1b\x1bOB\x1b\x1b[3~\x1b\x1b[[Ac", {'c'}},
      {"Esc then sequence in a file", "\x1b\x1b[A", {27, X(kScanUp)}, true},
      {"Alt with a character", "\x1b\xc3\xa9\x1b\xe2\x95\x90" "d", {'d'}},
      {"control code breaks an Alt sequence", "\x1b\x1b[1\x03", {3}},
      {"Alt at the start of a sequence is a modified key", "\x1b[1;3D\x1bOA", {X(72)}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(72), X(80), X(77), X(75)}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {X(72), X(80), X(77), X(75)}},
      {"Home forms", "\x1b[1~\x1b[H\x1bOH\x1b[7~", {X(71), X(71), X(71), X(71)}},
      {"End forms", "\x1b[4~\x1b[F\x1bOF\x1b[8~", {X(79), X(79), X(79), X(79)}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X(82), X(83), X(73), X(81)}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
      {"xterm F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {X(63), X(64), X(65), X(66), X(67), X(68)}},
      {"VT220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {X(59), X(60), X(61), X(62), X(63)}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {X(59), X(60), X(61), X(62), X(63)}},
      {"F11 F12", "\x1b[23~\x1b[24~", {X(kScanF11), X(kScanF12)}},
      {"shift tab is no key", "\x1b[Z" "a", {'a'}},
      // Only the exact sequences of the key table are keys: a modifier
      // parameter, or a form that stands for one, makes an unknown key.
      {"modified keys are no keys",
       "\x1b[1;5C\x1b[1;2A\x1b[3;5~\x1b[1;2P\x1b[5;3~\x1bO5P\x1b[1;16H\x1b[24;8~\x1b[1;1A"
       "\x1b[1A\x1b[3;3~" "b",
       {'b'}},
      {"rxvt modified forms are no keys", "\x1b[a\x1bOd\x1b[3^\x1b[7@\x1b[3@\x1bO5D" "c", {'c'}},
      {"paste markers are no keys", "\x1b[200~x\x1b[201~", {'x'}},
      {"unknown tilde swallowed", "a\x1b[99~\x1b[200~b", {'a', 'b'}},
      {"private and mouse reports swallowed", "\x1b[?1;2c\x1b[<0;10;5M\x1b[>0;95;0cq", {'q'}},
      {"focus and cursor reports swallowed", "\x1b[I\x1b[O\x1b[24;80R\x1b[2A.", {'.'}},
      {"intermediates swallowed", "\x1b[1 q\x1b[!pz", {'z'}},
      {"unknown SS3 swallowed", "\x1bOx\x1bO~y", {'y'}},
      {"unknown Linux form swallowed", "\x1b[[Zk", {'k'}},
      {"long parameter and leading zeros are no keys",
       "\x1b[99999999999999999999~\x1b[0000003~\x1b[03~\x1b[3~", {X(83)}},
      {"control code breaks a sequence", "\x1b[1\x03\x1bO\x04\x1b[[\x05", {3, 4, 5}},
      {"Esc breaks a sequence", "\x1b[12\x1b[A", {X(72)}},
      {"partial sequence dropped at silence", "\x1b[1;5", {}},
      {"partial SS3 dropped at silence", "\x1bO", {}},
      {"UTF-8 accents to code page 437", "\xc3\xa9\xc3\x87\xc3\xbf\xc2\xa0", {130, 128, 152, 255}},
      {"UTF-8 box drawing and Greek", "\xe2\x95\x90\xce\xb1\xe2\x96\x88", {205, 224, 219}},
      {"UTF-8 outside code page 437 dropped", "a\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x98\xba" "b", {'a', 'b'}},
      {"stray and invalid bytes dropped", "\x80\xbf\xc0\xaf\xc1\xbf\xf5\xff" "c", {'c'}},
      {"overlong and surrogate dropped", "\xe0\x83\x87\xed\xa0\x80\xf0\x80\x80\x80" "d", {'d'}},
      {"cut character dropped", "\xc3" "e\xe2\x95" "f", {'e', 'f'}},
      {"cut character at silence dropped", "\xe2\x95", {}},
  };
  return cases;
}

TEST(KeyDecoderTest, DecodesTheTable) {
  for (const DecodeCase& c : DecodeCases()) {
    EXPECT_EQ(DecodeAll(c.bytes, c.lineEndsAreEnter), c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, EverySplitGivesTheSameKeys) {
  for (const DecodeCase& c : DecodeCases()) {
    // Both end cuts count: at 0 the first part is empty, at the full size the second is.
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      KeyDecoder decoder(c.lineEndsAreEnter);
      std::vector<uint16_t> keys = Decode(decoder, std::string_view(c.bytes).substr(0, cut));
      // The same decoder goes on with no Timeout in between, since a split is not silence. With
      // Esc [ A cut after the Esc, the first part gives no key and the second gives X(72).
      std::vector<uint16_t> rest = Decode(decoder, std::string_view(c.bytes).substr(cut));
      keys.insert(keys.end(), rest.begin(), rest.end());
      DecodedKeys out = decoder.Timeout();
      keys.insert(keys.end(), out.keys, out.keys + out.count);
      EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
    }
  }
}

// Follows Esc [ D byte by byte: it stays pending until the D completes the Left key, with no
// Timeout needed. A lone Esc has no last byte, so Timeout has to release it.
TEST(KeyDecoderTest, PendingUntilSilenceResolvesIt) {
  KeyDecoder decoder;
  EXPECT_TRUE(Decode(decoder, "\x1b").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "["), std::vector<uint16_t>{});
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "D"), std::vector<uint16_t>{X(kScanLeft)});
  EXPECT_FALSE(decoder.Pending());
  Decode(decoder, "\x1b");
  DecodedKeys out = decoder.Timeout();
  // Stops the test here unless there is exactly one key, so that keys[0] is not read when nothing
  // was given.
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.keys[0], 27);
  EXPECT_EQ(decoder.Timeout().count, 0) << "nothing held any more";
}

TEST(KeyDecoderTest, ResetForgetsHeldBytes) {
  KeyDecoder decoder(true);
  // Had these bytes survived the reset, the A would end a modified arrow sequence and give no key
  // at all.
  Decode(decoder, "\x1b[1;");
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "A"), std::vector<uint16_t>{'A'});
  // Without the reset the LF would belong to this CR's Enter and give nothing.
  Decode(decoder, "\r");
  decoder.Reset();
  EXPECT_EQ(Decode(decoder, "\n"), std::vector<uint16_t>{13}) << "a LF after a reset is an Enter";
}

// In a file the CR gives its Enter at once, before it is known whether a LF follows. The decoder
// remembers the debt, and the LF then pays it without giving a key.
TEST(KeyDecoderTest, AFileEnterOwesTheLineFeedAfterIt) {
  KeyDecoder file(true);
  Decode(file, "1\r");
  EXPECT_TRUE(file.LineFeedOwed()) << "a LF next still belongs to the Enter";
  Decode(file, "\n");
  EXPECT_FALSE(file.LineFeedOwed());
  KeyDecoder terminal;
  Decode(terminal, "\r");
  EXPECT_FALSE(terminal.LineFeedOwed()) << "at a terminal LF is a key of its own";
}

// ---- TakeKey and KeyWaiting over scripted keys --------------------------------

using ConsoleKeysTest = support::FreshTest<>;

// A caller gets an extended key in two reads, so the scan code has to be kept between calls and
// count as a waiting key.
TEST_F(ConsoleKeysTest, ExtendedKeyIsZeroThenScanCode) {
  pt::ScriptKeys("a\x1b[D\x1b");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 'a');
  EXPECT_EQ(TakeKey(), 0);
  EXPECT_TRUE(KeyWaiting()) << "the scan code waits";
  EXPECT_EQ(TakeKey(), kScanLeft);
  EXPECT_EQ(TakeKey(), 27) << "a lone Esc at the end of the keys";
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ConsoleKeysTest, ScriptedLineEndsAreEachOneEnter) {
  // The three line ends are CR LF, LF and CR. The loop must ask KeyWaiting before each read,
  // because a read past the end of the script ends the process.
  pt::ScriptKeys("1\r\n2\n3\r");
  std::string keys;
  while (KeyWaiting()) keys.push_back(static_cast<char>(TakeKey()));
  EXPECT_EQ(keys, "1\r2\r3\r");
}

// A caller cannot tell these two reads from the Up key: 'H' is 72, Up's scan code.
TEST_F(ConsoleKeysTest, RawZeroByteIsKeyZero) {
  pt::ScriptKeys(std::string("\0H", 2));
  EXPECT_EQ(TakeKey(), 0);
  EXPECT_EQ(TakeKey(), 'H');
}

TEST_F(ConsoleKeysTest, EndOfScriptedKeysActsAsTheBreakKey) {
  pt::ScriptKeys("q");
  EXPECT_EQ(TakeKey(), 'q');
  EXPECT_FALSE(KeyWaiting());
  // Column 1 of row 3: the report shows two empty rows and then ^C where the cursor stood.
  PlaceCursor(1, 3);
  // The block runs in a child process. If TakeKey returned, _exit(0) would give the wrong status
  // and fail the test. The caret is escaped because the expected text is a regular expression.
  EXPECT_EXIT(
      {
        support::EndIfStillWaiting();
        TakeKey();
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "\n\n\\^C\n");
}

TEST_F(ConsoleKeysTest, BreakMakesKeyWaitingTrueAndEndsTheNextWrite) {
  pt::ScriptKeys("xyz");
  pt::PressBreakKey();
  EXPECT_TRUE(KeyWaiting());
  // The text of the write still reaches the screen before the break ends the process, so ^C
  // follows "ab" on the same row.
  EXPECT_EXIT(
      {
        support::EndIfStillWaiting();
        ConsoleWrite("ab");
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "ab\\^C\n\n\n");
}

TEST_F(ConsoleKeysTest, BreakEndsTheNextKeyReadAndDiscardsWaitingKeys) {
  pt::ScriptKeys("xyz");
  EXPECT_EQ(TakeKey(), 'x');
  pt::PressBreakKey();
  // The y and z still waiting must not satisfy this read: the break comes first.
  EXPECT_EXIT(
      {
        support::EndIfStillWaiting();
        TakeKey();
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "\\^C\n");
}

// ConsoleFinish returns its code instead of ending the process, so this runs without a child and
// can look at the screen and the cursor afterwards.
TEST_F(ConsoleKeysTest, BreakAtTheFinalFlushTurnsTheCodeInto255) {
  PlaceCursor(5, 2);
  pt::PressBreakKey();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConsoleFinish(0), 255);
  std::string dump = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pt::ScreenRow(2).substr(0, 8), "    ^C  ");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
  // All 25 rows are dumped with trailing blanks cut: one empty row, the ^C row at column 5, then
  // 23 empty ones.
  EXPECT_EQ(dump, "\n    ^C\n" + std::string(23, '\n'));
}

TEST_F(ConsoleKeysTest, FinishWithoutBreakKeepsTheCodeAndDumpsGlyphs) {
  ConsoleWrite("Hi\x01\xc9");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConsoleFinish(3), 3);
  EXPECT_EQ(ConsoleFinish(4), 4) << "a second call only passes the code on";
  std::string dump = ::testing::internal::GetCapturedStderr();
  // Bytes 1 and 201 come out as UTF-8 glyphs, not raw. The capture spans both calls, so a single
  // 25-row dump also shows that the second call printed nothing.
  EXPECT_EQ(dump, "Hi\u263a\u2554\n" + std::string(24, '\n'));
}

TEST_F(ConsoleKeysTest, ToneIsCountedAndTheWaitReallyWaits) {
  pt::ScriptKeys("k");
  StartTone(220);
  auto start = std::chrono::steady_clock::now();
  WaitMilliseconds(30);
  auto waited = std::chrono::steady_clock::now() - start;
  // There is no upper bound, since a busy machine may wake the test late.
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  EXPECT_EQ(pt::ToneCount(), 1);
  EXPECT_TRUE(KeyWaiting()) << "keys stay queued across the wait";
  EXPECT_EQ(TakeKey(), 'k');
}

}  // namespace
}  // namespace platformtest
