// The pages the loopback listener shows the person in the browser: one small self-contained
// template, a text for each outcome.
#pragma once

#include <string>

namespace QzSSO::Oidc {

enum class RedirectPage {
  kSignedIn,         // the code was exchanged and the ID token checked
  kAlreadySignedIn,  // a reload or a second tab after that
  kRefused,          // the person refused at the provider (access_denied)
  kCancelled,        // the application cancelled the sign-in, or a newer one replaced it
  kProviderError,    // the provider, or the exchange with it, failed; the page names the code
  kTimedOut,         // the sign-in or the exchange did not finish in time
  kWaiting,          // a reload while the exchange is still running
  kWrongState,       // an answer that does not belong to the pending sign-in
  kStartUsed,        // the one-time start address was opened before
  kHeadersTooLarge,  // more request headers than the listener reads
  kNotFound,
};

// The whole HTML page. application names the program that asked for the sign-in (may be empty);
// code is the provider's error code, shown on kProviderError. Both are escaped here.
std::string RenderRedirectPage(RedirectPage page, const std::string& application, const std::string& code = {});

// &, <, >, " and ' as entities.
std::string EscapeHtml(const std::string& text);

// The icon browsers ask for (/favicon.ico): a small SVG, so that no request goes unanswered.
const char* RedirectFavicon();

}  // namespace QzSSO::Oidc
