// The key decoder's state machine. Each Feed moves one byte through it; a byte
// that breaks a sequence is read again from the ground state, so one call gives
// at most two events (under the key-file rules, 27 and the byte after a lone
// ESC).
#include "platform/terminal/key_decoder.h"

#include <cassert>
#include <string_view>
#include <utility>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 27;

void Emit(DecodedKeys& out, uint16_t key) {
  assert(out.count < DecodedKeys::kMaxKeys);
  out.keys[out.count++] = key;
}

void EmitExtended(DecodedKeys& out, uint8_t scan) { Emit(out, kExtendedKey | scan); }

bool IsUtf8Lead(uint8_t byte) { return Utf8LeadLength(byte) != 0; }

// The scan code of a complete sequence that is exactly one of kKeySequences,
// 0 for any other.
uint8_t SequenceScan(const char* bytes, int length) {
  const std::string_view sequence(bytes, static_cast<size_t>(length));
  for (const KeySequence& key : kKeySequences) {
    if (sequence == key.bytes) return key.scan;
  }
  return 0;
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  afterCr_ = false;
  swallow_ = false;
}

DecodedKeys KeyDecoder::Feed(uint8_t byte) {
  DecodedKeys out;
  Step(byte, out);
  return out;
}

DecodedKeys KeyDecoder::Timeout() {
  DecodedKeys out;
  if (state_ == State::kEscape && !swallow_) Emit(out, kEsc);
  state_ = State::kGround;
  swallow_ = false;
  return out;
}

void KeyDecoder::Ground(uint8_t byte, DecodedKeys& out) {
  state_ = State::kGround;
  swallow_ = false;
  if (afterCr_) {
    afterCr_ = false;
    if (byte == 10) return;  // the LF of a CR LF pair
  }
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == 13) {
    Emit(out, 13);
    afterCr_ = keyFile_;
  } else if (byte == 10) {
    Emit(out, keyFile_ ? 13 : 10);
  } else if (byte == 127) {
    Emit(out, 8);  // the terminal's Backspace
  } else if (byte == 0 && !keyFile_) {
    // Ctrl-@ at a terminal is an extended key, as a PC keyboard reports it: a
    // plain 0 would make the key reader take the next typed key as its scan code.
    EmitExtended(out, kScanCtrlAt);
  } else if (byte < 0x80) {
    Emit(out, byte);
  } else if (IsUtf8Lead(byte)) {
    StartUtf8(byte);
  }
  // Other bytes from 0x80 up cannot start a UTF-8 character: dropped.
}

void KeyDecoder::StartUtf8(uint8_t lead) {
  assert(IsUtf8Lead(lead));
  state_ = State::kUtf8;
  character_[0] = lead;
  characterLength_ = 1;
  characterNeeds_ = Utf8LeadLength(lead);
}

// ESC at a terminal followed at once by a byte that starts no sequence: the
// Alt combination is one unknown key. A second ESC, or a character's lead
// byte, begins what the Alt modifies, which is then swallowed with it.
void KeyDecoder::AltCombination(uint8_t byte) {
  if (byte == kEsc && !swallow_) {
    swallow_ = true;  // stays in kEscape: the key after it goes too
  } else if (IsUtf8Lead(byte)) {
    swallow_ = true;
    StartUtf8(byte);
  } else {
    state_ = State::kGround;  // Alt with a letter, a digit, a control key: gone
    swallow_ = false;
  }
}

void KeyDecoder::StartSequence(State state, uint8_t introducer) {
  state_ = state;
  sequenceLength_ = 0;
  Keep(kEsc);
  Keep(introducer);
}

// Keeps a byte of the sequence; one too many marks it too long for a key.
void KeyDecoder::Keep(uint8_t byte) {
  if (sequenceLength_ < kSequenceRoom) {
    sequence_[sequenceLength_++] = static_cast<char>(byte);
  } else {
    sequenceLength_ = kSequenceRoom + 1;
  }
}

// The final byte of a CSI, SS3 or Linux console sequence: a key only when
// the whole sequence is one of kKeySequences.
void KeyDecoder::FinishSequence(uint8_t final, DecodedKeys& out) {
  state_ = State::kGround;
  Keep(final);
  if (std::exchange(swallow_, false) || sequenceLength_ > kSequenceRoom) return;
  if (uint8_t scan = SequenceScan(sequence_, sequenceLength_)) EmitExtended(out, scan);
}

// The byte after ESC: the start of a sequence, or at a terminal an Alt
// combination; in a key file the Esc key, and the byte read on its own.
void KeyDecoder::AfterEscape(uint8_t byte, DecodedKeys& out) {
  if (byte == '[') {
    StartSequence(State::kCsiEntry, byte);
  } else if (byte == 'O') {
    StartSequence(State::kSs3, byte);
  } else if (!keyFile_) {
    AltCombination(byte);
  } else if (byte == kEsc) {
    Emit(out, kEsc);  // Esc twice in a key file: the second may start a sequence
  } else {
    Emit(out, kEsc);
    Ground(byte, out);
  }
}

// A byte inside a CSI, Linux console or SS3 sequence: bytes from firstKept to
// 0x3F are kept (CSI: parameter and intermediate bytes 0x20-0x3F; SS3: the
// old modifier digits 0x30-0x3F, no key; the Linux console's form keeps
// none), a final byte 0x40-0x7E ends it, any other breaks it and is read on
// its own.
void KeyDecoder::InSequence(uint8_t byte, uint8_t firstKept, DecodedKeys& out) {
  if (byte >= firstKept && byte <= 0x3F) {
    Keep(byte);
  } else if (byte >= 0x40 && byte <= 0x7E) {
    FinishSequence(byte, out);
  } else {
    Ground(byte, out);
  }
}

// A continuation byte of a UTF-8 character; a complete character is a key
// when it is valid and code page 437 has it, and any other byte cuts it
// short (dropped) and is read on its own.
void KeyDecoder::InCharacter(uint8_t byte, DecodedKeys& out) {
  if ((byte & 0xC0) != 0x80) {
    Ground(byte, out);
    return;
  }
  character_[characterLength_++] = byte;
  if (characterLength_ < characterNeeds_) return;
  state_ = State::kGround;
  if (std::exchange(swallow_, false)) return;
  if (char32_t u = 0; Utf8SequenceAt(character_, characterLength_, u) == characterLength_) {
    int code = Cp437FromUnicode(u);
    if (code >= 0) Emit(out, static_cast<uint16_t>(code));
  }
}

void KeyDecoder::Step(uint8_t byte, DecodedKeys& out) {
  switch (state_) {
    case State::kGround:
      Ground(byte, out);
      return;
    case State::kEscape:
      AfterEscape(byte, out);
      return;
    case State::kCsiEntry:
      if (byte == '[') {
        state_ = State::kCsiLinux;  // the Linux console's F1..F5: ESC [ [ A .. ESC [ [ E
        Keep(byte);
        return;
      }
      state_ = State::kCsi;
      InSequence(byte, 0x20, out);
      return;
    case State::kCsi:
      InSequence(byte, 0x20, out);
      return;
    case State::kCsiLinux:
      InSequence(byte, 0x40, out);  // keeps nothing more: 0x40 and up end it
      return;
    case State::kSs3:
      InSequence(byte, 0x30, out);
      return;
    case State::kUtf8:
      InCharacter(byte, out);
      return;
  }
}

}  // namespace platform
