/*
 * Carries the host's calls to the bound handlers. The host's call leaves the ACE's number in the
 * object's RunData, and that one number picks the handler, the AceInfo record and the float flags.
 * Parameters are fetched in record order into 32-bit words, which the handler receives as an
 * array. With no description, extension or bound handler the answer is 0 and no parameter is asked
 * for.
 */
#include "dispatch.h"

#include "description.h"
#include "loading.h"

// The record is used without a null check: callers must first have found a handler for n, which
// proves n lies within the kind's count.
uint32_t CallWithParameters(const ExtensionDescription& d, AceKind kind, HandlerThunk h,
                            int32_t n, HostObjectHeader* rd, Extension* e) {
  const uint16_t* r = d.FindAceInfo(kind, n);
  HostRunHeader* host = rd->runHeader;
  // A bound handler's arity equals the record's count (checked when it was bound).
  int16_t p = int16_t(r[kAceInfoParameterCount]);
  // A count word above 0x7FFF turns negative in the cast; one above kMaxHandlerParams would
  // overrun values.
  if (p < 0 || p > kMaxHandlerParams || !host || !host->GetActionParameter) return 0;
  uint16_t floats = uint16_t(d.FloatFlags(kind, n));
  uint32_t values[kMaxHandlerParams];
  for (int i = 0; i < p; ++i) {
    int32_t type = kParamHost;
    // Bit i of the flags belongs to parameter i: with flags 5, number parameters 0 and 2 are asked
    // for as floats, number parameter 1 as an integer.
    if (r[kAceInfoParameterTypes + i] == kCodeNumber)
      type = ((floats >> i) & 1) ? kParamFloat : kParamInt;
    values[i] = uint32_t(host->GetActionParameter(rd, type, 0));
  }
  return h(e, values);
}

// Exceptions never leave a routine: a handler that throws gives the default answer.
static uint32_t CallActionOrCondition(AceKind kind, HostObjectHeader* rd) {
  const ExtensionDescription* d = Frame::description;
  if (!d || !rd) return 0;
  int32_t n = rd->aceNumber;
  HandlerThunk h = d->Handler(kind, n);
  Extension* e = ExtensionOf(rd);
  if (!h || !e) return 0;
  try {
    return CallWithParameters(*d, kind, h, n, rd, e);
  } catch (...) {
    return 0;
  }
}

int32_t HX_CALL Frame::Action(HostObjectHeader* rd, int32_t, int32_t) {
  CallActionOrCondition(AceKind::Action, rd);
  return 0;
}

int32_t HX_CALL Frame::Condition(HostObjectHeader* rd, int32_t, int32_t) {
  // Just the low byte decides, sign-extended: 0x100 gives 0, 0xFF gives -1.
  return int32_t(int8_t(CallActionOrCondition(AceKind::Condition, rd) & 0xFF));
}

int32_t HX_CALL Frame::Expression(HostObjectHeader* rd, int32_t param) {
  const ExtensionDescription* d = Frame::description;
  if (!d || !rd) return 0;
  int32_t n = rd->aceNumber;
  HandlerThunk h = d->Handler(AceKind::Expression, n);
  Extension* e = ExtensionOf(rd);
  HostRunHeader* host = rd->runHeader;
  if (!h || !e || !host) return 0;
  const uint16_t* r = d->FindAceInfo(AceKind::Expression, n);
  int16_t p = int16_t(r[kAceInfoParameterCount]);
  if (p < 0 || p > kMaxHandlerParams) return 0;
  uint16_t floats = uint16_t(d->FloatFlags(AceKind::Expression, n));
  // Zeroed because the loop skips parameters of other codes.
  uint32_t values[kMaxHandlerParams] = {};
  uint32_t result = 0;
  try {
    for (int i = 0; i < p; ++i) {
      uint16_t c = r[kAceInfoParameterTypes + i];
      int32_t type;
      if (c == kExprCodeNumber)
        type = ((floats >> i) & 1) ? kParamFloat : kParamInt;
      else if (c == kExprCodeText)
        type = kParamExprText;
      else
        continue;  // not asked from the host: the handler gets 0
      HostGetParameterFn get = i == 0 ? host->GetExpressionParameter : host->GetNextExpressionParameter;
      if (!get) return 0;
      values[i] = uint32_t(get(rd, type, param));
    }
    result = h(e, values);
  } catch (...) {
    return 0;
  }
  // Reached only after the handler returned, so a throw leaves resultFlags untouched. The flags
  // tell the host how to read the word, whose bits are returned unconverted.
  int8_t t = d->expressionReturnTypes[size_t(n)];
  if (t == kReturnsFloat) rd->resultFlags |= kResultFloat;
  if (t == kReturnsText) rd->resultFlags |= kResultText;
  return int32_t(result);
}
