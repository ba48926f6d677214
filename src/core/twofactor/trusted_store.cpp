/*
 * Keeps the launcher's trusted-device tokens in one keychain entry, written as a compact JSON
 * array of records: an account id, login keys and a device token. A login key is the hex SHA-256
 * of a fixed prefix followed by the trimmed, lower-cased login, so records hold digests rather
 * than logins. Every change loads the whole list, edits it and writes it back through
 * save_trusted_list, which deletes the entry when the list is empty. Loaded and remembered tokens
 * are registered with the log's redaction. The last functions work on separate per-login entries
 * in the game keychain, named kDeviceTokenPrefix plus a hash of the folded login.
 */
#include "core/twofactor/trusted_store.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/hex.h"
#include "base/json.h"
#include "base/log.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace vantor {
namespace {

// Fixed for every build: a login key must stay the same across launcher versions.
constexpr std::string_view kLoginKeyPrefix = "vantor-launcher device token\n";
// Pins the prefix's length, so a change to its size fails the build instead of quietly changing
// every stored login key.
static_assert(kLoginKeyPrefix.size() == 29);

// The positions of the array form of a record; read_record uses only the count of names.
constexpr std::array<std::string_view, 3> kFields = {"id", "k", "t"};

// "  Bob " and "bob" fold to the same text, so they give the same key and the same entry name.
std::string folded_login(std::string_view login) {
  return unicode_lower(trim_unicode_space(login));
}

std::optional<Trusted> read_record(const json::Value& value) {
  const json::Value* id = nullptr;
  const json::Value* keys = nullptr;
  const json::Value* token = nullptr;
  // A record is either an array of exactly three values in the order id, k, t, or an object that
  // has all three keys.
  if (value.is_array()) {
    if (value.size() != kFields.size()) return std::nullopt;
    id = &value[0];
    keys = &value[1];
    token = &value[2];
  } else if (value.is_object()) {
    // Other keys are skipped; the reader already refused a key given twice.
    const auto find = [&](std::string_view name) -> const json::Value* {
      const auto it = value.find(std::string(name));
      return it == value.end() ? nullptr : &*it;
    };
    id = find("id");
    keys = find("k");
    token = find("t");
    if (id == nullptr || keys == nullptr || token == nullptr) return std::nullopt;
  } else {
    return std::nullopt;
  }
  auto id_value = json::convert<std::uint64_t>(*id);
  auto keys_value = json::convert<std::vector<std::string>>(*keys);
  auto token_value = json::convert<std::string>(*token);
  // Any field that fails to convert rejects the record, and read_trusted_list then rejects the
  // whole list.
  if (!id_value || !keys_value || !token_value) return std::nullopt;
  return Trusted{.id = *id_value, .k = std::move(*keys_value), .t = std::move(*token_value)};
}

bool has_key(const Trusted& record, const std::string& key) {
  return std::find(record.k.begin(), record.k.end(), key) != record.k.end();
}

}  // namespace

std::string device_token_key(std::string_view login) {
  std::string message(kLoginKeyPrefix);
  message += folded_login(login);
  return to_hex(sha256_digest(message));
}

std::string write_trusted_list(const std::vector<Trusted>& list) {
  json::Value array = json::Value::array();
  for (const Trusted& record : list) {
    // Object keys come out in byte order, which is the stored order id, k, t.
    array.push_back(json::Value{{"id", record.id}, {"k", record.k}, {"t", record.t}});
  }
  return json::dump_compact(array);
}

std::optional<std::vector<Trusted>> read_trusted_list(std::string_view text) {
  auto value = json::parse_strict(text);
  // A parse failure, a non-array or any bad record gives none, so load_trusted_list treats a
  // damaged entry as empty and the next save replaces it.
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Trusted> list;
  for (const json::Value& element : *value) {
    auto record = read_record(element);
    if (!record) return std::nullopt;
    list.push_back(std::move(*record));
  }
  return list;
}

std::vector<Trusted> load_trusted_list(const KeychainEntry& entry) {
  const std::optional<std::string> stored = entry.get();
  if (!stored) return {};
  std::optional<std::vector<Trusted>> list = read_trusted_list(*stored);
  if (!list) return {};
  // Tokens are registered with the redaction before the list is handed to any caller.
  for (const Trusted& record : *list) register_secret(record.t);
  return std::move(*list);
}

void save_trusted_list(const KeychainEntry& entry, const std::vector<Trusted>& list) {
  if (list.empty()) {
    entry.set(std::nullopt);
    return;
  }
  const std::string text = write_trusted_list(list);
  entry.set(text);
  // A one-record list skips the read-back check, because the fallback would write the same text
  // again.
  if (list.size() == 1) return;
  // A store that hands back something else than it took may have cut the value short: keep
  // what matters most, the newest record, rather than a list that may not read.
  if (entry.get() == text) return;
  // The last record is the newest, because remember_trusted_device appends its record at the end.
  entry.set(write_trusted_list({list.back()}));
}

void remember_trusted_device(const KeychainEntry& entry, const User& user, const std::string& token) {
  register_secret(token);
  const auto id = static_cast<std::uint64_t>(user.id);
  std::vector<Trusted> list = load_trusted_list(entry);
  // Each account keeps at most one record: its old record goes before the new one is added.
  std::erase_if(list, [&](const Trusted& record) { return record.id == id; });

  std::vector<std::string> keys = {device_token_key(user.name)};
  if (!user.email.empty()) keys.push_back(device_token_key(user.email));
  for (Trusted& record : list) {
    // Other accounts' records lose the new keys, so a login leads to at most one token. For
    // example, if account 7 held the key for "bob" and account 9 now signs in as "bob", account
    // 7's record drops that key, and a record left with no keys is removed.
    std::erase_if(record.k,
                  [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); });
  }
  std::erase_if(list, [](const Trusted& record) { return record.k.empty(); });

  list.push_back(Trusted{.id = id, .k = std::move(keys), .t = token});
  // Only the newest kMostTrustedRecords records are kept, dropped from the front, so the record
  // just added always survives.
  if (list.size() > kMostTrustedRecords) list.erase(list.begin(), list.end() - kMostTrustedRecords);
  save_trusted_list(entry, list);
}

std::optional<std::string> device_token_for_login(const KeychainEntry& entry, std::string_view login) {
  const std::string key = device_token_key(login);
  // The first record that holds the key wins.
  for (Trusted& record : load_trusted_list(entry)) {
    if (has_key(record, key)) return std::move(record.t);
  }
  return std::nullopt;
}

void forget_login_key(const KeychainEntry& entry, std::string_view login) {
  const std::string key = device_token_key(login);
  std::vector<Trusted> list = load_trusted_list(entry);
  // The entry is written only when a record was actually removed.
  if (std::erase_if(list, [&](const Trusted& record) { return has_key(record, key); }) > 0) {
    save_trusted_list(entry, list);
  }
}

void remove_trusted_account(const KeychainEntry& entry, std::uint64_t id) {
  std::vector<Trusted> list = load_trusted_list(entry);
  if (std::erase_if(list, [&](const Trusted& record) { return record.id == id; }) > 0) save_trusted_list(entry, list);
}

bool trusted_list_has_account(const KeychainEntry& entry, std::uint64_t id) {
  const std::vector<Trusted> list = load_trusted_list(entry);
  return std::any_of(list.begin(), list.end(), [&](const Trusted& record) { return record.id == id; });
}

void clear_trusted_list(const KeychainEntry& entry) {
  // Reading first means an absent entry is not written to.
  if (entry.get()) entry.set(std::nullopt);
}

std::string device_token_entry_name(std::string_view login) {
  // No prefix is hashed here, so the entry name and the login key made from the same login differ.
  return std::string(kDeviceTokenPrefix) + to_hex(sha256_digest(folded_login(login)));
}

std::vector<std::string> device_token_entry_names(const User& user) {
  // A name or e-mail that is blank after trimming gets no entry; if the two fold to the same text,
  // sort and unique leave a single name.
  const bool has_name = !trim_unicode_space(user.name).empty();
  const bool has_email = !trim_unicode_space(user.email).empty();
  std::vector<std::string> names;
  if (has_name) names.push_back(device_token_entry_name(user.name));
  if (has_email) names.push_back(device_token_entry_name(user.email));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> account_device_tokens(const Keychain& game, const User& user) {
  std::vector<std::string> tokens;
  for (const std::string& name : device_token_entry_names(user)) {
    if (auto token = game.get(name)) tokens.push_back(std::move(*token));
  }
  // Two entries that hold the same token give it only once; the result is ordered by token text,
  // not by entry.
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

void remove_account_token_entries(const Keychain& game, const User& user) {
  for (const std::string& name : device_token_entry_names(user)) {
    if (game.get(name)) game.remove(name);
  }
}

void remove_device_token_entries(const Keychain& game, const std::optional<User>& user) {
  if (user) remove_account_token_entries(game, *user);
  // The account's own entries go first, then every entry that names_with_prefix lists, whether or
  // not a user is known.
  for (const std::string& name : game.names_with_prefix(kDeviceTokenPrefix)) game.remove(name);
}

bool has_device_token_entries(const Keychain& game) {
  return !game.names_with_prefix(kDeviceTokenPrefix).empty();
}

}  // namespace vantor
