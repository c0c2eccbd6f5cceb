// The key decoder: bytes typed at a terminal (or read from a key file) in, PC
// key events out. A pure unit: no clock, no descriptors; the caller says when
// the silence after a pending sequence has lasted long enough (about 100 ms,
// so a key whose bytes a slow link splits is still one key).
//
// Invariant: every byte is either part of exactly one key event, part of a
// sequence swallowed whole, or dropped; the events of a byte stream do not
// depend on how it is split into Feed calls, only on where Timeout is called.
// Escape sequences follow the CSI grammar (ESC [, parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E) and the SS3 form
// (ESC O, final byte) to find where a sequence ends; a complete sequence is a
// key only when its bytes are exactly one of kKeySequences below, and every
// other one (a modified key such as ESC [ 1 ; 3 D, rxvt's ESC [ a, Shift-Tab,
// a report, a paste marker) is one unknown key that gives nothing. A byte that breaks a sequence (a control code or a byte from
// 0x80 up) drops the sequence and is then read as a byte of its own. At a
// terminal, ESC followed at once by anything but the start of a sequence is
// an Alt combination (Alt with a letter, a control key, a character, Esc or a
// whole key sequence): one unknown key, dropped whole.
#ifndef TAVIX_PLATFORM_TERMINAL_KEY_DECODER_H_
#define TAVIX_PLATFORM_TERMINAL_KEY_DECODER_H_

#include <cstdint>

namespace platform {

// A key event: 0..255 is a character code; kExtendedKey + scan is a key that
// the console hands over as 0 and then its scan code.
constexpr uint16_t kExtendedKey = 0x100;

// PC scan codes of the extended keys the decoder knows.
constexpr uint8_t kScanCtrlAt = 3;  // Ctrl-@ (a typed zero byte at a terminal)
constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;
constexpr uint8_t kScanF11 = 133;
constexpr uint8_t kScanF12 = 134;

// The byte sequences that are keys, each exactly as written: the plain forms
// of xterm (CSI and SS3), VT220 (ESC [ n ~) and the Linux console (ESC [ [ x).
// A sequence that differs in any byte, a modifier parameter (;2 to ;16) or a
// leading zero included, is no key.
struct KeySequence {
  const char* bytes;  // ESC and what follows, 3..5 bytes
  uint8_t scan;       // the extended key it is
};
inline constexpr KeySequence kKeySequences[] = {
    {"\x1b[A", kScanUp},        {"\x1bOA", kScanUp},
    {"\x1b[B", kScanDown},      {"\x1bOB", kScanDown},
    {"\x1b[C", kScanRight},     {"\x1bOC", kScanRight},
    {"\x1b[D", kScanLeft},      {"\x1bOD", kScanLeft},
    {"\x1b[H", kScanHome},      {"\x1bOH", kScanHome},
    {"\x1b[1~", kScanHome},     {"\x1b[7~", kScanHome},
    {"\x1b[F", kScanEnd},       {"\x1bOF", kScanEnd},
    {"\x1b[4~", kScanEnd},      {"\x1b[8~", kScanEnd},
    {"\x1b[2~", kScanInsert},   {"\x1b[3~", kScanDelete},
    {"\x1b[5~", kScanPageUp},   {"\x1b[6~", kScanPageDown},
    {"\x1bOP", kScanF1},        {"\x1b[11~", kScanF1},      {"\x1b[[A", kScanF1},
    {"\x1bOQ", kScanF1 + 1},    {"\x1b[12~", kScanF1 + 1},  {"\x1b[[B", kScanF1 + 1},
    {"\x1bOR", kScanF1 + 2},    {"\x1b[13~", kScanF1 + 2},  {"\x1b[[C", kScanF1 + 2},
    {"\x1bOS", kScanF1 + 3},    {"\x1b[14~", kScanF1 + 3},  {"\x1b[[D", kScanF1 + 3},
    {"\x1b[15~", kScanF1 + 4},  {"\x1b[[E", kScanF1 + 4},
    {"\x1b[17~", kScanF1 + 5},  {"\x1b[18~", kScanF1 + 6},  {"\x1b[19~", kScanF1 + 7},
    {"\x1b[20~", kScanF1 + 8},  {"\x1b[21~", kScanF1 + 9},
    {"\x1b[23~", kScanF11},     {"\x1b[24~", kScanF12},
};

// The events one call can give; never more than kMaxKeys.
struct DecodedKeys {
  static constexpr int kMaxKeys = 4;
  uint16_t keys[kMaxKeys];  // events in order
  int count = 0;            // 0..kMaxKeys
};

class KeyDecoder {
 public:
  // keyFile: the rules of a non-terminal key source, where CR, LF and CR LF
  // are each one Enter (13) and ESC followed by a byte that starts no
  // sequence is the Esc key and then that byte (a file has no Alt key). At a
  // terminal (false) CR is 13, LF 10, and such an ESC is an Alt combination.
  explicit KeyDecoder(bool keyFile = false) : keyFile_(keyFile) {}

  // One byte in; the events it completes out.
  DecodedKeys Feed(uint8_t byte);

  // The pending sequence has been followed by silence (or the source ended):
  // a lone ESC becomes 27, a partial sequence or character is dropped.
  DecodedKeys Timeout();

  // True while bytes are held that need more input or Timeout to resolve.
  bool Pending() const { return state_ != State::kGround; }

  // True when the last byte was a CR under the key-file rules, so that a LF
  // right after it still belongs to that Enter (whoever reads it next).
  bool LineFeedOwed() const { return afterCr_; }

  // Forgets any held bytes (the break key discards waiting keys).
  void Reset();

 private:
  enum class State : uint8_t { kGround, kEscape, kCsiEntry, kCsi, kCsiLinux, kSs3, kUtf8 };
  void Step(uint8_t byte, DecodedKeys& out);
  // One byte in each state, Step's cases.
  void Ground(uint8_t byte, DecodedKeys& out);
  void AfterEscape(uint8_t byte, DecodedKeys& out);
  void InSequence(uint8_t byte, uint8_t firstKept, DecodedKeys& out);
  void InCharacter(uint8_t byte, DecodedKeys& out);
  void StartUtf8(uint8_t lead);
  void AltCombination(uint8_t byte);
  void StartSequence(State state, uint8_t introducer);
  void Keep(uint8_t byte);
  void FinishSequence(uint8_t final, DecodedKeys& out);

  bool keyFile_;                     // key-file rules: CR, LF, CR LF each one Enter; no Alt
  bool afterCr_ = false;             // line-end rule: the last byte was CR, so a LF is dropped
  State state_ = State::kGround;     // where in a sequence the decoder stands
  bool swallow_ = false;             // the sequence in progress is part of an Alt combination
  static constexpr int kSequenceRoom = 5;  // the longest key sequence
  char sequence_[kSequenceRoom];     // CSI/SS3: the bytes so far, ESC first
  int sequenceLength_ = 0;           // CSI/SS3: bytes kept, 0..kSequenceRoom; one more: too long
  static constexpr int kCharacterRoom = 4;  // the longest UTF-8 character
  uint8_t character_[kCharacterRoom];  // UTF-8: the character's bytes so far, lead first
  int characterLength_ = 0;          // UTF-8: bytes kept, 1..characterNeeds_
  int characterNeeds_ = 0;           // UTF-8: bytes its lead calls for, 2..kCharacterRoom
};

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_KEY_DECODER_H_
