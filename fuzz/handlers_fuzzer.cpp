// Fuzzes both handlers through the recording fake of the platform, with arbitrary parameters, ids,
// refusals and platform results (a status tag of any bytes, a volume path longer than its buffer):
// every call with a response sets exactly one outcome with one of the handler's codes, the status
// record is released exactly once, every log line names the handler's file, and the effective ids
// are back where they were unless restoring them was refused.
#include <errno.h>

#include <string>

#include "fuzz/byte_reader.h"
#include "server/handlers.h"
#include "standins/host/library/request.h"
#include "standins/host/library/response.h"
#include "tests/server/fake_platform.h"

namespace {

// The first byte picks the kind and later bytes fill it. Cases 7 to 9 share the default, so
// booleans come up three times in ten, while an explicit null, the text "true" and numbers cover
// wrong kinds.
Json::Value AnyParameter(ByteReader& reader) {
  switch (reader.Byte() % 10) {
    case 0:
      return Json::Value();
    case 1:
      return Json::Value("true");
    case 2:
      return Json::Value(static_cast<int>(static_cast<int8_t>(reader.Byte())));
    case 3:
      // Halving gives both fractions and whole numbers held as doubles: byte 3 becomes 1.5, byte 4
      // becomes 2.0.
      return Json::Value(static_cast<double>(reader.Byte()) / 2);
    case 4: {
      Json::Value array(Json::arrayValue);
      const size_t count = reader.Byte() % 4;
      for (size_t i = 0; i < count; ++i) array.append(reader.Byte() % 2 == 0 ? "status" : "enable");
      return array;
    }
    case 5:
      return Json::Value(Json::objectValue);
    case 6: {
      const std::string text = reader.Bytes(16);
      // The begin and end pointers keep NUL bytes inside the text, where a plain C string would
      // stop at the first one.
      return Json::Value(text.data(), text.data() + text.size());
    }
    default:
      return Json::Value(reader.Byte() % 2 == 0);
  }
}

uid_t AnyId(ByteReader& reader) {
  static const uid_t kIds[] = {0, 100, 1024, 65534};
  const uint8_t choice = reader.Byte();
  // Bytes below 240 pick a listed id, so 6 gives 1024; the other sixteen take any 32-bit value,
  // which reaches ids such as the all-ones one.
  return choice < 240 ? kIds[choice % 4] : reader.Word32();
}

// Half of the choices give 0 and a quarter give -1. The rest give a signed byte from -128 to 127,
// so positive results and a further 0 occur too.
int AnyResult(ByteReader& reader) {
  const uint8_t choice = reader.Byte();
  if (choice < 128) return 0;
  if (choice < 192) return -1;
  return static_cast<int8_t>(reader.Byte());
}

// Calls made inside the status read that change the ids themselves, as a misbehaving library would.
void DropToNobody() {
  gFake.effectiveUid = 65534;
  gFake.effectiveGid = 65534;
}
void BecomeRoot() {
  gFake.effectiveUid = 0;
  gFake.effectiveGid = 0;
}

void ConfigureFake(ByteReader& reader, std::string& tag, bool& hasTag) {
  // The fake is global and the fuzzer runs many inputs in one process, so the reset must come
  // first: log lines or released records kept from an earlier input would upset the checks.
  ResetFakePlatform();
  const uid_t uid = AnyId(reader);
  const gid_t gid = AnyId(reader);
  gFake.RunAs(uid, gid, reader.Byte() % 4 != 0);
  gFake.refuseGroupCall = reader.Byte() % 5;
  gFake.refuseUserCall = reader.Byte() % 5;
  static const int kErrnos[] = {EPERM, EAGAIN, EINVAL, 0, 9999};
  gFake.refusalErrno = kErrnos[reader.Byte() % 5];

  gFake.statusResult = AnyResult(reader);
  gFake.statusToReport.enabled = static_cast<int32_t>(reader.Word32());
  gFake.statusToReport.state = static_cast<int32_t>(reader.Byte() % 4) - 1;
  gFake.statusToReport.reserved = reader.Word32();
  hasTag = reader.Byte() % 4 != 0;
  // The tag's bytes are consumed even when hasTag is false, so that flag does not shift the
  // meaning of the bytes after it.
  tag = reader.Byte() % 2 == 0 ? "MVXMULTI-SRC-SUPPORT" : reader.Bytes(24);
  const uint8_t during = reader.Byte() % 8;
  if (during == 1) gFake.duringStatusRead = DropToNobody;
  if (during == 2) gFake.duringStatusRead = BecomeRoot;

  gFake.rsyncAlive = reader.Byte() % 4 != 0;
  gFake.switchResult = AnyResult(reader);
  gFake.hasUsbVolumeCapability = reader.Byte() % 4 != 0;
  gFake.unregisterResult = AnyResult(reader);
  gFake.lookupResult = AnyResult(reader) + (reader.Byte() % 2);
  gFake.lookupPath = reader.Byte() % 8 == 0 ? std::string(600, 'v') : reader.Bytes(40);
  gFake.parseResult = AnyResult(reader);
  gFake.parsedFlags = reader.Word32();
  gFake.registerResult = AnyResult(reader);
}

bool IsOneOf(int code, std::initializer_list<int> codes) {
  for (int allowed : codes) {
    if (code == allowed) return true;
  }
  return false;
}

bool Logged(const char* text) {
  for (const LoggedLine& line : gFake.log) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  const bool callGet = reader.Byte() % 2 == 0;
  // Value 0 passes a response without a request, 1 a request without a response, 2 neither, and 3
  // to 15 both.
  const uint8_t presence = reader.Byte() % 16;
  const bool withRequest = presence != 0 && presence != 2;
  const bool withResponse = presence != 1 && presence != 2;

  Json::Value parameters(Json::objectValue);
  if (reader.Byte() % 8 != 0) parameters["enable"] = AnyParameter(reader);
  if (reader.Byte() % 2 == 0) parameters["additional"] = AnyParameter(reader);
  webapi::Request request(parameters);
  webapi::Response response;

  std::string tag;
  bool hasTag = false;
  ConfigureFake(reader, tag, hasTag);
  // The fake gets a bare pointer into tag, so the string must outlive the handler call and stay
  // unchanged from here on.
  gFake.statusToReport.support_tag = hasTag ? tag.c_str() : nullptr;
  // The baseline is taken after the fake is configured and before the handler runs, so id changes
  // made during the status read count as differences to undo.
  const uid_t uidBefore = gFake.effectiveUid;
  const gid_t gidBefore = gFake.effectiveGid;

  QUAV::APIRequest* requestArgument = withRequest ? &request : nullptr;
  QUAV::APIResponse* responseArgument = withResponse ? &response : nullptr;
  if (callGet) {
    GetServerV1(requestArgument, responseArgument);
  } else {
    SetServerV1(requestArgument, responseArgument);
  }

  if (withResponse) {
    if (response.times_set() != 1) Fail("the handler did not set exactly one outcome");
    // A handler that gains a new error code needs it added to its list here.
    const bool known = response.outcome() == webapi::Response::Outcome::kSuccess ||
                       (callGet ? IsOneOf(response.error_code(), {101, 601})
                                : IsOneOf(response.error_code(),
                                          {101, 114, 401, 600, 602, 605, 606, 607, 608, 609}));
    if (!known) Fail("the handler answered a code it never sets");
    if (response.outcome() == webapi::Response::Outcome::kError && !response.data().isNull()) {
      Fail("an error carried data");
    }
  }
  if (callGet) {
    // This holds without a request or response as well, so early exits must release the record
    // too.
    if (gFake.releasedRecords.size() != 1) Fail("the status record was not released exactly once");
    if (!gFake.readRecords.empty() && gFake.readRecords[0] != gFake.releasedRecords[0]) {
      Fail("another record was released than the one read");
    }
  } else if (!gFake.releasedRecords.empty() || !gFake.readRecords.empty()) {
    Fail("the switch touched the status record");
  }
  // None is allowed, since a call may be answered before it gets that far.
  if (gFake.effectiveUidAtPrivilegedCall.size() > 1) Fail("more than one privileged call");
  const std::string file = callGet ? "get.cpp:" : "set.cpp:";
  for (const LoggedLine& line : gFake.log) {
    if (line.text.compare(0, file.size(), file) != 0) Fail("a log line names another file");
  }
  // A refused restore leaves the ids where the refusal found them; anything else restores them.
  if (!Logged("ERROR: LEAVECriticalSection") &&
      (gFake.effectiveUid != uidBefore || gFake.effectiveGid != gidBefore)) {
    Fail("the effective ids were not restored");
  }
  return 0;
}
