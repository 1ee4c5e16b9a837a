// The listener's pages: inline style, a language, nothing loaded from anywhere else.
#include "Server/Oidc/RedirectPages.h"

namespace QzSSO::Oidc {

namespace {

// {title}, {heading}, {text} and {accent} are filled in; everything else is the page as sent.
constexpr const char* kTemplate = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>{title}</title>
<style>
body { font-family: system-ui, sans-serif; background: #f4f5f7; color: #1d2330; margin: 0; }
main { max-width: 32rem; margin: 12vh auto; background: #fff; border-radius: 8px; padding: 2rem 2.5rem;
       box-shadow: 0 1px 4px rgba(0, 0, 0, .12); border-top: 6px solid {accent}; }
h1 { font-size: 1.4rem; margin: 0 0 1rem; }
p { line-height: 1.5; margin: .5rem 0; }
.small { color: #5a6170; font-size: .9rem; }
code { background: #eef0f3; padding: 0 .3em; border-radius: 3px; }
</style>
</head>
<body>
<main>
<h1 id="outcome">{heading}</h1>
{text}
</main>
</body>
</html>
)";

constexpr const char* kGood = "#2e7d32";
constexpr const char* kBad = "#c62828";
constexpr const char* kNeutral = "#5a6170";

struct PageText {
  const char* title;
  const char* heading;
  const char* text;  // HTML; {app} and {code} are filled in escaped
  const char* accent;
};

PageText TextOf(RedirectPage page) {
  switch (page) {
    case RedirectPage::kSignedIn:
      return {"Signed in", "You are signed in",
              "<p>{app} is now signed in with your account.</p>"
              "<p class=\"small\">You can close this window and return to {app}.</p>",
              kGood};
    case RedirectPage::kAlreadySignedIn:
      return {"Already signed in", "You are already signed in",
              "<p>This sign-in for {app} has been completed.</p>"
              "<p class=\"small\">You can close this window.</p>",
              kGood};
    case RedirectPage::kRefused:
      return {"Sign-in refused", "You refused the sign-in",
              "<p>{app} was not given access to your account.</p>"
              "<p class=\"small\">To sign in after all, start the sign-in again in {app}.</p>",
              kBad};
    case RedirectPage::kCancelled:
      return {"Sign-in cancelled", "The sign-in was cancelled",
              "<p>{app} stopped waiting for this sign-in, or started a newer one.</p>"
              "<p class=\"small\">You can close this window.</p>",
              kNeutral};
    case RedirectPage::kProviderError:
      return {"Sign-in failed", "The sign-in failed",
              "<p>The identity provider could not complete the sign-in for {app}. It reported "
              "<code>{code}</code>.</p>"
              "<p class=\"small\">Start the sign-in again in {app}; if it keeps failing, tell whoever "
              "runs your accounts.</p>",
              kBad};
    case RedirectPage::kTimedOut:
      return {"Sign-in timed out", "The sign-in timed out",
              "<p>The sign-in for {app} did not finish in time.</p>"
              "<p class=\"small\">Start the sign-in again in {app}.</p>",
              kBad};
    case RedirectPage::kWaiting:
      return {"Signing in", "Finishing the sign-in",
              "<p>{app} is still completing the sign-in. Reload this page in a moment.</p>", kNeutral};
    case RedirectPage::kWrongState:
      return {"Unknown sign-in", "This answer belongs to no pending sign-in",
              "<p>{app} is not waiting for this answer from the identity provider.</p>"
              "<p class=\"small\">Start the sign-in again in {app}.</p>",
              kBad};
    case RedirectPage::kStartUsed:
      return {"Sign-in link used", "This sign-in link was used already",
              "<p>Each sign-in link of {app} opens the identity provider once.</p>"
              "<p class=\"small\">Go back to the tab it opened, or start the sign-in again in {app}.</p>",
              kNeutral};
    case RedirectPage::kHeadersTooLarge:
      return {"Request too large", "The browser sent too much",
              "<p>The request headers are larger than {app}'s sign-in page accepts (64 KiB), usually "
              "because of many cookies for this address.</p>"
              "<p class=\"small\">Delete the cookies of 127.0.0.1 and localhost in the browser and "
              "start the sign-in again.</p>",
              kBad};
    case RedirectPage::kNotFound:
      break;
  }
  return {"Not found", "Nothing here", "<p>This address belongs to the sign-in of {app}.</p>", kNeutral};
}

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string EscapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string RenderRedirectPage(RedirectPage page, const std::string& application, const std::string& code) {
  const PageText text = TextOf(page);
  std::string body = text.text;
  // The values go in last and escaped, so that neither can bring in a placeholder or markup.
  ReplaceAll(body, "{app}", "{app-escaped}");
  std::string html = kTemplate;
  ReplaceAll(html, "{title}", text.title);
  ReplaceAll(html, "{heading}", text.heading);
  ReplaceAll(html, "{accent}", text.accent);
  ReplaceAll(html, "{text}", body);
  ReplaceAll(html, "{code}", EscapeHtml(code.empty() ? std::string("unknown") : code));
  ReplaceAll(html, "{app-escaped}", EscapeHtml(application.empty() ? std::string("The application") : application));
  return html;
}

const char* RedirectFavicon() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
         "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#1d2330\"/></svg>";
}

}  // namespace QzSSO::Oidc
