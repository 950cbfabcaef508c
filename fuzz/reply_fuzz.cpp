// A module reply as the tools take it apart: Query's split into
// identifier, status and fields (ParseReply), the record's source-like
// rendering, and the readers of the key listing on the fields (slot list,
// slot, key attribute list). A reply that parses gives back its body when
// its fields are joined again; one that does not parse has no fields.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "sts6/cmd/attribute.hpp"
#include "sts6/cmd/key_internal.hpp"
#include "sts6/ptvd.hpp"
#include "sts6/reply.hpp"

namespace {

std::string join(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '~';
    out += fields[i];
  }
  return out;
}

// The attribute list readers: only items before the last two count, the
// last item with a given code wins.
void checkAttributes(std::string_view list) {
  const api::Key k = cmd::ParseAttributes(42, list);
  FUZZ_CHECK(k.KeyID == 42);
  FUZZ_CHECK(k.Version == 0 || k.Version == api::V4 || k.Version == api::V6);
  std::vector<std::string_view> items;
  for (std::size_t semi; (semi = list.find(';')) != std::string_view::npos;) {
    items.push_back(list.substr(0, semi));
    list.remove_prefix(semi + 1);
  }
  items.push_back(list);
  std::string kmc;
  api::Version version{};
  for (std::size_t i = 0; i + 2 < items.size(); ++i) {
    if (items[i].starts_with("KSL")) kmc = items[i].substr(3);
    if (items[i].starts_with("DKG")) {
      version = items[i].substr(3) == "04" ? api::V6 : api::V4;
    }
  }
  FUZZ_CHECK(k.KmcName == kmc);
  FUZZ_CHECK(k.Version == version);
  if (items.size() <= 2) {
    api::Key bare;
    bare.KeyID = 42;
    FUZZ_CHECK(k == bare);
  }
}

void checkSlotReads(const sts6::Response& res) {
  const std::vector<std::string> names = cmd::slotNames(res.Body);
  std::size_t filled = 0;
  for (const std::string& f : res.Body) {
    if (!f.empty()) FUZZ_CHECK(names.at(filled++) == sts6::RdStr(f));
  }
  FUZZ_CHECK(names.size() == filled);

  const base::Result<cmd::Slot> slot = cmd::parseSlot("A1", res);
  FUZZ_CHECK(slot.has_value() == (res.Body.size() >= 6));
  if (!slot) return;
  FUZZ_CHECK(slot->ID == "A1");
  FUZZ_CHECK(slot->Kmc == sts6::RdStr(res.Body[1]));
  FUZZ_CHECK(slot->State == (res.Body[0] == "ACTIVE"    ? cmd::active
                             : res.Body[0] == "LOADING" ? cmd::loading
                                                        : cmd::pending));
  std::size_t k = 0;
  for (std::size_t i = 6; i < res.Body.size(); ++i) {
    if (res.Body[i].empty()) continue;
    FUZZ_CHECK(slot->Keys.at(k++) == sts6::RdInt(res.Body[i]));
  }
  FUZZ_CHECK(slot->Keys.size() == k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string reply(fuzz::Text(data, size));
  const std::string cmd = "SM?GAN7~";
  const sts6::Reply r = sts6::ParseReply(cmd, reply);
  FUZZ_CHECK(r.res.Send == cmd);
  FUZZ_CHECK(r.res.Recv == reply);
  FUZZ_CHECK(sts6::ResponseText(r.res).starts_with("sts6.Response{ID:\""));
  checkAttributes(reply);
  if (!r.ok()) {
    FUZZ_CHECK(!r.err->Text().empty());
    FUZZ_CHECK(r.res.Body.empty());
    if (r.res.Status != 0) {
      FUZZ_CHECK(r.res.ID == reply.substr(0, 5));
      FUZZ_CHECK(r.err->Text() == "sts6: " + sts6::ResponseText(r.res));
    }
    return 0;
  }
  FUZZ_CHECK(reply.size() >= 13);
  FUZZ_CHECK(r.res.ID == reply.substr(0, 5));
  FUZZ_CHECK(r.res.Status == 0);
  FUZZ_CHECK(!r.res.Body.empty());
  FUZZ_CHECK(join(r.res.Body) == reply.substr(7, reply.size() - 13));
  for (const std::string& f : r.res.Body) {
    FUZZ_CHECK(f.find('~') == std::string::npos);
  }
  checkSlotReads(r.res);
  const std::string& first = r.res.Body[0];
  checkAttributes(first.empty() ? "" : sts6::RdStr(first));
  return 0;
}
