// smsim's command handling: each line of the input is one command text
// (checksum already taken off), run in turn against one in-memory module.
// Every command gets one well-formed reply with its identifier, the status
// it reports and a correct checksum, which the tools' own reply reader
// takes as success exactly when the status is 0; the module keeps its
// promises after every command; a key's attribute list, read by the tools'
// reader, gives back the key the module holds.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "check.hpp"
#include "crc16/crc16.hpp"
#include "module.hpp"
#include "module_check.hpp"
#include "sts6/cmd/attribute.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/reply.hpp"

namespace {

void checkReply(std::string_view command, const sim::Outcome& out) {
  const std::string& reply = out.reply;
  FUZZ_CHECK(out.status >= 0 && out.status <= 99);
  FUZZ_CHECK(reply.size() >= 13);
  FUZZ_CHECK(reply.starts_with(sim::ReplyID(command)));
  FUZZ_CHECK(reply.substr(5, 2) == fmt::format("{:02}", out.status));
  FUZZ_CHECK(reply.ends_with('\r'));
  const std::size_t tilde = reply.size() - 6;
  FUZZ_CHECK(reply[tilde] == '~');
  FUZZ_CHECK(reply.substr(tilde + 1, 4) ==
             fmt::format("{:04X}", crc16::ChecksumSTS(reply.substr(0, tilde))));

  const sts6::Reply r = sts6::ParseReply(std::string(command), reply);
  FUZZ_CHECK(r.ok() == (out.status == 0));
  FUZZ_CHECK(r.res.Status == out.status);
}

// The tools read a key the module lists as the module holds it.
void checkKeyRead(const sim::Module& m, std::string_view command,
                  const sim::Outcome& out) {
  const std::int32_t number =
      sts6::RdInt(command.substr(5, command.size() - 6));
  const sts6::Reply r = sts6::ParseReply(std::string(command), out.reply);
  FUZZ_CHECK(r.ok() && r.res.Body.size() == 1);
  const api::Key got = cmd::ParseAttributes(number, sts6::RdStr(r.res.Body[0]));
  api::Key want = m.keys.at(number);
  for (const sim::KeySlot& s : m.slots) {
    for (std::int32_t k : s.keys) {
      if (k == number) want.KmcName = s.kmc;
    }
  }
  FUZZ_CHECK(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  sim::Module m;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    const std::string_view command = input.substr(0, lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
    const sim::Outcome out = sim::Handle(m, command);
    checkReply(command, out);
    fuzz::CheckModule(m);
    if (out.status == sim::kOK && command.starts_with("SM?GA")) {
      checkKeyRead(m, command, out);
    }
  }
  return 0;
}
