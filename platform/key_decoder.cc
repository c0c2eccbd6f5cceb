// The key decoder's state machine. Each Feed moves one byte through it; a byte
// that breaks a sequence is read again from the ground state, so one call gives
// at most two events (under the key-file rules, 27 and the byte after a lone
// ESC).
#include "platform/key_decoder.h"

#include <cassert>
#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 27;
constexpr int kParamCap = 10000;  // larger parameters are all "too large"

void Emit(DecodedKeys& out, uint16_t key) {
  assert(out.count < DecodedKeys::kMaxKeys);
  out.keys[out.count++] = key;
}

void EmitExtended(DecodedKeys& out, uint8_t scan) { Emit(out, kExtendedKey | scan); }

bool IsUtf8Lead(uint8_t byte) { return byte >= 0xC2 && byte <= 0xF4; }

// Scan code of an arrow, Home, End or F1..F4 final letter (xterm CSI and SS3
// forms; a..d are the rxvt forms of the modified arrows), 0 for none.
uint8_t LetterScan(uint8_t final) {
  switch (final) {
    case 'A': case 'a': return kScanUp;
    case 'B': case 'b': return kScanDown;
    case 'C': case 'c': return kScanRight;
    case 'D': case 'd': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return 0;
  }
}

// Scan code of the VT220 form ESC [ n ~, 0 for an unknown n.
uint8_t TildeScan(int n) {
  switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint8_t>(kScanF1 + (n - 11));  // F1..F5
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint8_t>(kScanF1 + 5 + (n - 17));  // F6..F10
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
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
  if (lead < 0xE0) {
    continuationLeft_ = 1, codePoint_ = lead & 0x1F, minCodePoint_ = 0x80;
  } else if (lead < 0xF0) {
    continuationLeft_ = 2, codePoint_ = lead & 0x0F, minCodePoint_ = 0x800;
  } else {
    continuationLeft_ = 3, codePoint_ = lead & 0x07, minCodePoint_ = 0x10000;
  }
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

void KeyDecoder::Collect(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (!paramDone_) {
      int digit = byte - '0';
      firstParam_ = firstParam_ < 0 ? digit : firstParam_ * 10 + digit;
      if (firstParam_ > kParamCap) firstParam_ = kParamCap;
    }
  } else if (byte == ';' || byte == ':') {
    paramDone_ = true;
  } else {
    privateMarker_ = true;  // < = > ? anywhere: not a key report
  }
  if (intermediate_) privateMarker_ = true;  // parameters after intermediates: malformed
}

void KeyDecoder::FinishCsi(uint8_t final, DecodedKeys& out) {
  state_ = State::kGround;
  if (std::exchange(swallow_, false) || privateMarker_ || intermediate_) return;
  if (final == '~' || final == '^' || final == '@') {
    // '^' and '@' are the rxvt forms with Ctrl and Ctrl-Shift.
    if (uint8_t scan = TildeScan(firstParam_)) EmitExtended(out, scan);
  } else if (final == 'Z') {
    if (firstParam_ <= 1) EmitExtended(out, kScanShiftTab);
  } else if (uint8_t scan = LetterScan(final)) {
    // ESC [ 1 ; 5 C and the like carry modifiers: still the base key. Other
    // first parameters are not key reports (a cursor position report, say).
    if (firstParam_ <= 1) EmitExtended(out, scan);
  }
}

void KeyDecoder::FinishSs3(uint8_t final, DecodedKeys& out) {
  state_ = State::kGround;
  if (std::exchange(swallow_, false)) return;
  if (uint8_t scan = LetterScan(final)) EmitExtended(out, scan);
}

void KeyDecoder::Step(uint8_t byte, DecodedKeys& out) {
  switch (state_) {
    case State::kGround:
      Ground(byte, out);
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsiEntry;
        privateMarker_ = intermediate_ = paramDone_ = false;
        firstParam_ = -1;
      } else if (byte == 'O') {
        state_ = State::kSs3;
        firstParam_ = -1;
      } else if (!keyFile_) {
        AltCombination(byte);
      } else if (byte == kEsc) {
        Emit(out, kEsc);  // Esc twice in a key file: the second may start a sequence
      } else {
        Emit(out, kEsc);
        Ground(byte, out);
      }
      return;
    case State::kCsiEntry:
      if (byte == '[') {
        state_ = State::kCsiLinux;
        return;
      }
      state_ = State::kCsi;
      [[fallthrough]];
    case State::kCsi:
      if (byte >= 0x30 && byte <= 0x3F) {
        Collect(byte);
      } else if (byte >= 0x20 && byte <= 0x2F) {
        intermediate_ = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte, out);
      } else {
        Ground(byte, out);
      }
      return;
    case State::kCsiLinux:
      // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        if (std::exchange(swallow_, false)) return;
        if (byte >= 'A' && byte <= 'E') EmitExtended(out, static_cast<uint8_t>(kScanF1 + (byte - 'A')));
      } else {
        Ground(byte, out);
      }
      return;
    case State::kSs3:
      if (byte >= 0x30 && byte <= 0x3F) {
        // Old modifier form ESC O 5 P: parameters are skipped.
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishSs3(byte, out);
      } else {
        Ground(byte, out);
      }
      return;
    case State::kUtf8:
      if (byte < 0x80 || byte > 0xBF) {
        Ground(byte, out);  // the character is cut short: dropped
        return;
      }
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuationLeft_ > 0) return;
      state_ = State::kGround;
      if (std::exchange(swallow_, false)) return;
      if (codePoint_ >= minCodePoint_ && codePoint_ <= 0x10FFFF &&
          (codePoint_ < 0xD800 || codePoint_ > 0xDFFF)) {
        int code = Cp437FromUnicode(codePoint_);
        if (code >= 0) Emit(out, static_cast<uint16_t>(code));
      }
      return;
  }
}

}  // namespace platform
