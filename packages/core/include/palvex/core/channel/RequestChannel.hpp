#pragma once

// What the file-manager extension and the application hand to each other:
// the constants both agree on, the wake-up URL naming one request, and the
// request and result records that travel as files through the shared
// container (see RequestQueue.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/Invocation.hpp"
#include "palvex/core/channel/EncodingError.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex::IPCContracts {

inline constexpr std::string_view mainAppBundleIdentifier = "com.tomsel.palvex";
inline constexpr std::string_view finderExtensionBundleIdentifier = "com.tomsel.palvex.finder";
inline constexpr std::string_view urlScheme = "palvex";
inline constexpr std::string_view requestHost = "request";
// Posted by the application after a configuration document was saved.
inline constexpr std::string_view configChangedNotification = "com.tomsel.palvex.config-changed";
// Posted by the extension when waking the application through the URL failed.
inline constexpr std::string_view requestPostedNotification = "com.tomsel.palvex.request-posted";
// Seconds after which a request is no longer run.
inline constexpr double requestTimeToLive = 600;

// "palvex://request?id=<upper-case UUID>".
std::string requestURL(const UUID& id);

// The request identifier named by a wake-up URL, or none. The scheme must be
// "palvex" and the host "request" (both exactly, case-sensitive, with no user
// or port); the first query item named "id" must have a value that, percent-
// decoded, is a UUID in the 36-character form (either letter case). Path,
// fragment and other query items are ignored. Text with spaces, control or
// non-ASCII bytes, or a broken percent escape gives none.
std::optional<UUID> requestID(std::string_view url);

}  // namespace palvex::IPCContracts

namespace palvex {

// One chosen menu entry on its way to the application.
struct ActionRequest {
  UUID id;  // also the name of its queue file and the requestID of its result
  ActionID actionID;
  PalvexContext context = PalvexContext::finderBackground(FileURL());
  std::optional<InvocationParameter> parameter;
  Date createdAt;
  std::string sourceVersion;  // build version of the extension that wrote it

  // The folder of a background or folder context; the files of a files context.
  std::vector<FileURL> inputURLs() const;
  // More than requestTimeToLive seconds between createdAt and now (a request
  // exactly that old is still valid; one from the future never expires).
  bool isExpired(Date now) const;

  bool operator==(const ActionRequest&) const = default;
};

// One input that failed (no url: the request as a whole failed).
struct ActionFailure {
  std::optional<FileURL> url;
  std::string reason;

  bool operator==(const ActionFailure&) const = default;
};

// The outcome of one request.
struct ActionResult {
  UUID requestID;
  std::vector<FileURL> succeeded;
  std::vector<ActionFailure> failures;
  std::vector<FileURL> outputURLs;
  std::vector<std::string> warnings;
  double duration = 0;  // seconds

  bool isCompleteSuccess() const { return failures.empty(); }

  bool operator==(const ActionResult&) const = default;
};

// JSON objects keyed by the field names. Writing leaves absent optionals out
// (never null); reading requires every key except a request's "parameter" and
// a failure's "url", ignores unknown keys, and takes dates only in the strict
// whole-second UTC form. Failures throw DecodingError.
void to_json(Json& json, const ActionRequest& request);
void from_json(const Json& json, ActionRequest& request);
void to_json(Json& json, const ActionFailure& failure);
void from_json(const Json& json, ActionFailure& failure);
void to_json(Json& json, const ActionResult& result);
void from_json(const Json& json, ActionResult& result);

// The one writer and reader of request and result files: compact JSON, keys
// sorted at every level, every "/" inside a string escaped as "\/", dates in
// whole seconds, no trailing newline.
//
// A request whose texts are not all UTF-8 is refused with an EncodingError
// naming the value (URLs are always ASCII). A result is always written: its
// reasons and warnings are messages for people, so bytes in them that are
// not UTF-8 (a file name, say) are shown as U+FFFD. A duration that is not a
// finite number is refused with an EncodingError.
std::string encodeRequest(const ActionRequest& request);
std::string encodeResult(const ActionResult& result);
// Throw DecodingError on anything that is not a valid record.
ActionRequest decodeRequest(std::string_view bytes);
ActionResult decodeResult(std::string_view bytes);

}  // namespace palvex
