// libsecret's D-Bus path calls, which never unlock or prompt behind the caller's back, each bounded
// by a cancellable that a watch thread cancels when the call's time is up.
#include "Server/Support/Keyring.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

// The D-Bus path calls are the ones that leave locking and prompts to the caller; libsecret marks
// them as open to change.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace QzSSO::Server {
namespace {

constexpr char kDefaultAlias[] = "default";
constexpr char kSchemaAttribute[] = "xdg:schema";
constexpr char kLabelProperty[] = "org.freedesktop.Secret.Item.Label";
constexpr char kAttributesProperty[] = "org.freedesktop.Secret.Item.Attributes";

// Cancels what runs on its cancellable once the limit has passed.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit) : mCancellable(g_cancellable_new()) {
    mWatch = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mMutex);
      if (!mCondition.wait_for(lock, limit, [this] { return mFinished; })) {
        g_cancellable_cancel(mCancellable);
      }
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mFinished = true;
    }
    mCondition.notify_one();
    mWatch.join();
    g_object_unref(mCancellable);
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* Cancellable() const { return mCancellable; }
  bool Expired() const { return g_cancellable_is_cancelled(mCancellable) != FALSE; }

 private:
  GCancellable* mCancellable;
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mFinished = false;
  std::thread mWatch;
};

template <typename T>
struct GObjectRef {
  T* object = nullptr;
  ~GObjectRef() {
    if (object != nullptr) {
      g_object_unref(object);
    }
  }
};

struct Strings {
  gchar** list = nullptr;
  ~Strings() { g_strfreev(list); }
};

struct Text {
  gchar* text = nullptr;
  ~Text() { g_free(text); }
};

// A hash table of borrowed strings, as libsecret takes attributes.
class AttributeTable {
 public:
  explicit AttributeTable(const KeyringAttributes& attributes) : mTable(g_hash_table_new(g_str_hash, g_str_equal)) {
    for (const auto& [name, value] : attributes) {
      g_hash_table_insert(mTable, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
  }
  ~AttributeTable() { g_hash_table_unref(mTable); }
  AttributeTable(const AttributeTable&) = delete;
  AttributeTable& operator=(const AttributeTable&) = delete;
  GHashTable* Get() const { return mTable; }

 private:
  GHashTable* mTable;
};

KeyringAnswer Unavailable(std::string message) {
  return KeyringAnswer{KeyringAnswer::Outcome::kUnavailable, std::move(message)};
}

// Takes the error; what the service said, or that it did not answer in time.
KeyringAnswer FromError(GError* error, const std::string& doing, const CallDeadline& deadline) {
  KeyringAnswer answer;
  if (deadline.Expired()) {
    answer = Unavailable(doing + ": the Secret Service did not answer in time");
  } else if (error != nullptr && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    answer = KeyringAnswer{KeyringAnswer::Outcome::kLocked, doing + ": the keyring is locked"};
  } else {
    if (error != nullptr) {
      g_dbus_error_strip_remote_error(error);
    }
    answer = Unavailable(doing + ": " + (error != nullptr ? error->message : "no answer"));
  }
  if (error != nullptr) {
    g_error_free(error);
  }
  return answer;
}

struct Connection {
  GObjectRef<SecretService> service;
  Text collection;  // the default collection's object path
};

// A fresh connection to the service each time: one that went away must not stay cached.
KeyringAnswer Connect(Connection& connection, const CallDeadline& deadline) {
  const std::string busProblem = Keyring::BusProblem();
  if (!busProblem.empty()) {
    return Unavailable(busProblem);
  }
  GError* error = nullptr;
  connection.service.object = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                       deadline.Cancellable(), &error);
  if (connection.service.object == nullptr) {
    return FromError(error, "no Secret Service", deadline);
  }
  connection.collection.text = secret_service_read_alias_dbus_path_sync(connection.service.object, kDefaultAlias,
                                                                        deadline.Cancellable(), &error);
  if (connection.collection.text == nullptr) {
    if (error != nullptr) {
      return FromError(error, "the Secret Service's default collection cannot be read", deadline);
    }
    return Unavailable("the Secret Service has no default collection");
  }
  return KeyringAnswer{};
}

KeyringAnswer CollectionLocked(const Connection& connection, const CallDeadline& deadline, bool& locked) {
  GError* error = nullptr;
  GObjectRef<SecretCollection> collection;
  collection.object = secret_collection_new_for_dbus_path_sync(connection.service.object, connection.collection.text,
                                                               SECRET_COLLECTION_NONE, deadline.Cancellable(), &error);
  if (collection.object == nullptr) {
    return FromError(error, "the default collection cannot be opened", deadline);
  }
  locked = secret_collection_get_locked(collection.object) != FALSE;
  return KeyringAnswer{};
}

KeyringAnswer Unlock(const Connection& connection, const CallDeadline& deadline) {
  const gchar* paths[] = {connection.collection.text, nullptr};
  Strings unlocked;
  GError* error = nullptr;
  const gint count = secret_service_unlock_dbus_paths_sync(connection.service.object, paths, deadline.Cancellable(),
                                                           &unlocked.list, &error);
  if (error != nullptr) {
    KeyringAnswer answer = FromError(error, "unlocking the keyring", deadline);
    answer.outcome = KeyringAnswer::Outcome::kLocked;
    return answer;
  }
  if (count < 1) {
    return KeyringAnswer{KeyringAnswer::Outcome::kLocked, "the keyring is locked and was not unlocked"};
  }
  return KeyringAnswer{};
}

}  // namespace

Keyring::Keyring(std::string schema, std::vector<std::string> attributeNames, std::chrono::milliseconds callLimit)
    : mSchema(std::move(schema)), mAttributeNames(std::move(attributeNames)), mCallLimit(callLimit) {}

std::string Keyring::BusProblem() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') {
    return std::string();
  }
  // GLib looks for the user bus here too when the variable is unset.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat status {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
      S_ISSOCK(status.st_mode)) {
    return std::string();
  }
  return "there is no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
}

KeyringAnswer Keyring::Check() const {
  const CallDeadline deadline(mCallLimit);
  Connection connection;
  return Connect(connection, deadline);
}

namespace {

// The schema as libsecret matches it in searches: its name and the attributes it may carry.
struct SchemaView {
  SecretSchema schema{};
  SchemaView(const std::string& name, const std::vector<std::string>& attributeNames) {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    for (std::size_t index = 0; index < attributeNames.size() && index < 31; ++index) {
      schema.attributes[index].name = attributeNames[index].c_str();
      schema.attributes[index].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    }
  }
};

// Every item of the schema with these attributes, unlocked and locked.
KeyringAnswer Search(const Connection& connection, const SchemaView& schema, const KeyringAttributes& attributes,
                     const CallDeadline& deadline, std::vector<std::string>& unlockedPaths,
                     std::vector<std::string>& lockedPaths) {
  const AttributeTable table(attributes);
  Strings unlocked;
  Strings locked;
  GError* error = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(connection.service.object, &schema.schema, table.Get(),
                                                 deadline.Cancellable(), &unlocked.list, &locked.list, &error)) {
    return FromError(error, "searching the keyring", deadline);
  }
  for (gchar** path = unlocked.list; path != nullptr && *path != nullptr; ++path) {
    unlockedPaths.emplace_back(*path);
  }
  for (gchar** path = locked.list; path != nullptr && *path != nullptr; ++path) {
    lockedPaths.emplace_back(*path);
  }
  return KeyringAnswer{};
}

}  // namespace

KeyringAnswer Keyring::Put(const KeyringAttributes& attributes, const std::string& label, const std::string& secret,
                           std::chrono::milliseconds promptLimit) const {
  const CallDeadline deadline(mCallLimit + std::max(promptLimit, std::chrono::milliseconds(0)));
  Connection connection;
  KeyringAnswer answer = Connect(connection, deadline);
  if (!answer.Done()) {
    return answer;
  }
  bool locked = false;
  answer = CollectionLocked(connection, deadline, locked);
  if (!answer.Done()) {
    return answer;
  }
  if (locked) {
    if (promptLimit.count() <= 0) {
      return KeyringAnswer{KeyringAnswer::Outcome::kLocked, "the keyring is locked"};
    }
    answer = Unlock(connection, deadline);
    if (!answer.Done()) {
      return answer;
    }
  }

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) {
    g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  }
  g_variant_builder_add(&builder, "{ss}", kSchemaAttribute, mSchema.c_str());
  GHashTable* properties =
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_hash_table_insert(properties, const_cast<char*>(kLabelProperty),
                      g_variant_ref_sink(g_variant_new_string(label.c_str())));
  g_hash_table_insert(properties, const_cast<char*>(kAttributesProperty),
                      g_variant_ref_sink(g_variant_builder_end(&builder)));
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  Text item;
  item.text =
      secret_service_create_item_dbus_path_sync(connection.service.object, connection.collection.text, properties,
                                                value, SECRET_ITEM_CREATE_REPLACE, deadline.Cancellable(), &error);
  secret_value_unref(value);
  g_hash_table_unref(properties);
  if (item.text == nullptr) {
    return FromError(error, "writing to the keyring", deadline);
  }
  return KeyringAnswer{};
}

KeyringLookup Keyring::Get(const KeyringAttributes& attributes) const {
  KeyringListing listing = Read(attributes, 1);
  KeyringLookup lookup;
  lookup.answer = std::move(listing.answer);
  if (!listing.secrets.empty()) {
    lookup.secret = std::move(listing.secrets.front());
  }
  return lookup;
}

KeyringListing Keyring::GetAll(const KeyringAttributes& attributes) const { return Read(attributes, 0); }

KeyringListing Keyring::Read(const KeyringAttributes& attributes, std::size_t limit) const {
  const CallDeadline deadline(mCallLimit);
  KeyringListing listing;
  Connection connection;
  listing.answer = Connect(connection, deadline);
  if (!listing.answer.Done()) {
    return listing;
  }
  const SchemaView schema(mSchema, mAttributeNames);
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
  listing.answer = Search(connection, schema, attributes, deadline, unlocked, locked);
  if (!listing.answer.Done()) {
    return listing;
  }
  if (unlocked.empty()) {
    if (!locked.empty()) {
      listing.answer = KeyringAnswer{KeyringAnswer::Outcome::kLocked, "the keyring is locked"};
    }
    return listing;
  }
  for (const std::string& path : unlocked) {
    if (limit != 0 && listing.secrets.size() >= limit) {
      break;
    }
    GError* error = nullptr;
    SecretValue* value = secret_service_get_secret_for_dbus_path_sync(connection.service.object, path.c_str(),
                                                                      deadline.Cancellable(), &error);
    if (value == nullptr) {
      listing.answer = FromError(error, "reading from the keyring", deadline);
      listing.secrets.clear();
      return listing;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    listing.secrets.emplace_back(bytes, length);
    secret_value_unref(value);
  }
  return listing;
}

KeyringAnswer Keyring::Remove(const KeyringAttributes& attributes, const KeyringAttributes& keep) const {
  const CallDeadline deadline(mCallLimit);
  Connection connection;
  KeyringAnswer answer = Connect(connection, deadline);
  if (!answer.Done()) {
    return answer;
  }
  const SchemaView schema(mSchema, mAttributeNames);
  std::vector<std::string> found;
  std::vector<std::string> foundLocked;
  answer = Search(connection, schema, attributes, deadline, found, foundLocked);
  if (!answer.Done()) {
    return answer;
  }
  found.insert(found.end(), foundLocked.begin(), foundLocked.end());
  std::set<std::string> kept;
  if (!keep.empty() && !found.empty()) {
    KeyringAttributes both = attributes;
    both.insert(keep.begin(), keep.end());
    std::vector<std::string> keptUnlocked;
    std::vector<std::string> keptLocked;
    answer = Search(connection, schema, both, deadline, keptUnlocked, keptLocked);
    if (!answer.Done()) {
      return answer;
    }
    kept.insert(keptUnlocked.begin(), keptUnlocked.end());
    kept.insert(keptLocked.begin(), keptLocked.end());
  }
  for (const std::string& path : found) {
    if (kept.count(path) != 0) {
      continue;
    }
    GError* error = nullptr;
    if (!secret_service_delete_item_dbus_path_sync(connection.service.object, path.c_str(), deadline.Cancellable(),
                                                   &error)) {
      return FromError(error, "removing from the keyring", deadline);
    }
  }
  return KeyringAnswer{};
}

}  // namespace QzSSO::Server
