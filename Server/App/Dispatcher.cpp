// The operation table: argument checks here, the work in the session service.
#include "Server/App/Dispatcher.h"

#include <map>
#include <optional>
#include <utility>

#include <unistd.h>

#include "Protocol/ProtocolLimits.h"
#include "Protocol/ProtocolNames.h"

namespace QzSSO::Server {
namespace {

namespace Op = Protocol::Op;
namespace Error = Protocol::Error;

constexpr char kUnknownOp[] = "The operation is not known: ";
constexpr char kBadFlow[] = "The argument \"flow\" must be \"browser\" or \"device\".";
constexpr char kMissing[] = "The argument is missing: ";
constexpr char kBadTimeout[] = "The argument \"timeout_ms\" must be from 0 to 600000.";
constexpr char kBadMinValidity[] = "The argument \"min_validity\" must be from 0 to 86400 seconds.";

// Argument errors are collected while reading, so each handler checks once.
struct Arguments {
  const Json::Value& body;
  std::string error;

  std::string Text(const char* name) { return Protocol::TextArgument(body, name, error).value_or(std::string()); }
  std::string RequiredText(const char* name) {
    std::optional<std::string> value = Protocol::TextArgument(body, name, error);
    if (!value && error.empty()) {
      error = std::string(kMissing) + name;
    }
    return value.value_or(std::string());
  }
  std::optional<std::int64_t> Integer(const char* name) { return Protocol::IntegerArgument(body, name, error); }
  bool Bool(const char* name) { return Protocol::BoolArgument(body, name, error).value_or(false); }
};

}  // namespace

Dispatcher::Dispatcher(std::string serverName, SessionService& session, HostOperations& hostOperations,
                       std::function<void()> requestShutdown)
    : mServerName(std::move(serverName)),
      mSession(session),
      mHostOperations(hostOperations),
      mRequestShutdown(std::move(requestShutdown)) {}

void Dispatcher::Handle(Connection& connection, const Protocol::Request& request, Reply reply) {
  const Json::Value id = request.id;
  OpDone done = [id, reply = std::move(reply)](OpOutcome outcome) {
    // A failure may carry members too (missing_scopes with insufficient_scope).
    Json::Value answer =
        outcome.Ok() ? Protocol::MakeAnswer(id) : Protocol::MakeErrorAnswer(id, outcome.error, outcome.message);
    for (const std::string& name : outcome.fields.getMemberNames()) {
      answer[name] = outcome.fields[name];
    }
    reply(std::move(answer));
  };
  Arguments arguments{request.body, std::string()};
  const std::string& op = request.op;

  if (op == Op::kPing) {
    done(OpOutcome::Success());
  } else if (op == Op::kHello) {
    Json::Value fields(Json::objectValue);
    fields["server_name"] = mServerName;
    fields["server_version"] = QZSSO_VERSION_TEXT;
    fields["pid"] = static_cast<Json::Int64>(::getpid());
    fields["protocol"] = Protocol::kVersion;
    done(OpOutcome::Success(fields));
  } else if (op == Op::kStatus) {
    done(OpOutcome::Success(mSession.Status()));
  } else if (op == Op::kSubscribe) {
    connection.Subscribe();
    // A client that keeps tokens uses them for as long as this server would.
    Json::Value fields(Json::objectValue);
    fields["min_validity"] = static_cast<Json::Int64>(mSession.DefaultMinValidity().count());
    // On a socket a service manager made, the peer credentials of a connection name the manager.
    fields["pid"] = static_cast<Json::Int64>(::getpid());
    done(OpOutcome::Success(fields));
  } else if (op == Op::kShutdown) {
    done(OpOutcome::Success());
    mRequestShutdown();
  } else if (op == Op::kProvider) {
    mSession.Provider(std::move(done));
  } else if (op == Op::kLoginBegin) {
    const std::string flow = arguments.RequiredText("flow");
    const std::string scope = arguments.Text("scope");
    const std::string application = arguments.Text("application");
    if (arguments.error.empty() && flow != "browser" && flow != "device") {
      arguments.error = kBadFlow;
    }
    if (arguments.error.empty()) {
      mSession.LoginBegin(flow == "browser", scope, application.substr(0, 80), std::move(done));
    }
  } else if (op == Op::kLoginWait) {
    const std::string loginId = arguments.RequiredText("login_id");
    const std::optional<std::int64_t> timeout = arguments.Integer("timeout_ms");
    if (arguments.error.empty() && (!timeout || *timeout < 0 || *timeout > Protocol::kMaxWaitMilliseconds)) {
      arguments.error = kBadTimeout;
    }
    if (arguments.error.empty()) {
      mSession.LoginWait(loginId, std::chrono::milliseconds(*timeout), std::move(done));
    }
  } else if (op == Op::kLoginCancel) {
    const std::string loginId = arguments.RequiredText("login_id");
    if (arguments.error.empty()) {
      mSession.LoginCancel(loginId, std::move(done));
    }
  } else if (op == Op::kLoginPassword) {
    const std::string username = arguments.RequiredText("username");
    const std::string password = arguments.RequiredText("password");
    const std::string scope = arguments.Text("scope");
    if (arguments.error.empty()) {
      mSession.LoginPassword(username, password, scope, std::move(done));
    }
  } else if (op == Op::kToken) {
    const std::string scope = arguments.Text("scope");
    const std::optional<std::int64_t> minValidity = arguments.Integer("min_validity");
    const bool forceRefresh = arguments.Bool("force_refresh");
    if (arguments.error.empty() && minValidity && (*minValidity < 0 || *minValidity > 86400)) {
      arguments.error = kBadMinValidity;
    }
    if (arguments.error.empty()) {
      mSession.Token(scope, minValidity ? std::chrono::seconds(*minValidity) : mSession.DefaultMinValidity(),
                     forceRefresh, std::move(done));
    }
  } else if (op == Op::kLogout) {
    mSession.Logout(std::move(done));
  } else if (mHostOperations.Handle(request, done)) {
    return;
  } else {
    // Quote only the start of an op: it may be almost a mebibyte long.
    done(OpOutcome::Failure(Error::kUnknownOp, kUnknownOp + op.substr(0, 64)));
    return;
  }
  if (!arguments.error.empty()) {
    done(OpOutcome::Failure(Error::kBadRequest, arguments.error));
  }
}

}  // namespace QzSSO::Server
