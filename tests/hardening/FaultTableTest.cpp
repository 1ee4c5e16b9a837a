// Hostile and broken files where the library expects its own, each in a host process of its
// own: what the library logs, what it ends up with, and that the host's other threads go on.
// The host gives up on a case after a deadline, so that a case that hangs fails instead of
// hanging the suite.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "hardening/BinaryPlist.h"
#include "manager/ManagerTestSupport.h"
#include "support/OtherUser.h"

namespace qzsso_test {
namespace {

namespace fs = boost::filesystem;

const std::string kVersion = "QzSSOServices version 14.101.1.1801";

// What stands where the library expects one of its files.
enum class Kind { kFifo, kSocket, kDevNull, kDevZero, kDirectory, kDanglingLink, kLinkLoop };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return "Fifo";
    case Kind::kSocket:
      return "Socket";
    case Kind::kDevNull:
      return "DevNull";
    case Kind::kDevZero:
      return "DevZero";
    case Kind::kDirectory:
      return "Directory";
    case Kind::kDanglingLink:
      return "DanglingLink";
    case Kind::kLinkLoop:
      return "LinkLoop";
  }
  return "?";
}

void MakeSocket(const std::string& path) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(descriptor, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  path.copy(address.sun_path, path.size());
  const int bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(descriptor);
  ASSERT_EQ(0, bound) << path;
}

// Puts an entry of the kind at path, in place of whatever was there.
void Replace(const std::string& path, Kind kind) {
  fs::remove_all(path);
  MakeDirs(fs::path(path).parent_path().string());
  switch (kind) {
    case Kind::kFifo:
      ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
      break;
    case Kind::kSocket:
      MakeSocket(path);
      break;
    case Kind::kDevNull:
      Symlink("/dev/null", path);
      break;
    case Kind::kDevZero:
      Symlink("/dev/zero", path);
      break;
    case Kind::kDirectory:
      MakeDirs(path);
      break;
    case Kind::kDanglingLink:
      Symlink(path + ".nowhere", path);
      break;
    case Kind::kLinkLoop:
      Symlink(fs::path(path).filename().string(), path);
      break;
  }
}

// An installation whose every file is in order: a client config file in the host's support-file
// directory, the server application in the machine-wide application support folder with a
// compatibility file that names a plug-in whose entry point gives no factory. The load then gets
// as far as it can without a plug-in taking over the log.
class FaultTree {
 public:
  FaultTree() {
    CopyExecutable(QZSSO_PLUGIN_EMPTY_FACTORY, Plugin());
    mInstallation.InstallPlugin(Plugin());
    WriteFile(Config(), "{}");
    MakeDirs(Cwd());
  }

  std::string Path(const std::string& relative) const { return mInstallation.Path(relative); }
  std::string Root() const { return mInstallation.Root(); }
  std::string Plugin() const { return Path("Plugins/libqzsso_fault_plugin.so"); }
  std::string ConfigDir() const { return Path("etc"); }
  std::string Config() const { return ConfigDir() + "/SSOClient.config"; }
  std::string App() const { return mInstallation.App(); }
  std::string AppExecutable() const { return mInstallation.AppExecutable(); }
  std::string InfoPlist() const { return App() + "/Contents/Info.plist"; }
  std::string Compatibility() const { return mInstallation.CompatibilityFile(); }
  std::string Cwd() const { return Path("cwd"); }

  // The module path as the library shows it: canonical where it can be.
  std::string ShownPlugin() const {
    boost::system::error_code error;
    const fs::path canonical = fs::canonical(Plugin(), error);
    return error ? Plugin() : canonical.string();
  }

 private:
  Installation mInstallation;
};

struct FaultRun {
  HostRun host;
  bool finished = false;  // the report ends with the case done and the heartbeat going on
};

// Runs the fault host in the tree's working directory, with more environment settings before it.
FaultRun RunFaultHost(const FaultTree& tree, const std::vector<std::string>& steps, const std::string& host,
                      const std::string& environment) {
  const std::string reportPath = tree.Path("fault-report.txt");
  std::string command = "cd " + ShellQuote(tree.Cwd()) + " && " + environment + " " + ShellQuote(host) + " " +
                        ShellQuote(reportPath) + " " + ShellQuote(tree.Root());
  for (const std::string& step : steps) command += " " + ShellQuote(step);
  const ProgramResult program = RunProgram(command);
  FaultRun run;
  run.host.exitStatus = program.exitStatus;
  run.host.console = program.output;
  std::ifstream report(reportPath);
  std::string line;
  while (std::getline(report, line)) {
    run.host.lines.push_back(line);
    ParseReportLine(line, run.host);
  }
  const std::vector<std::string>& lines = run.host.lines;
  run.finished = lines.size() >= 2 && lines[lines.size() - 2] == "case done" && lines.back() == "heartbeat went on";
  return run;
}

// The expected messages appear in this order among the logged ones (others may come between).
::testing::AssertionResult LoggedInOrder(const std::vector<ReportedMessage>& logged,
                                         const std::vector<Expected>& expected) {
  std::size_t next = 0;
  for (const ReportedMessage& message : logged) {
    if (next < expected.size() && Matches(expected[next], message)) ++next;
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing, in order: [" << expected[next].level << "] " << expected[next].text
                                       << (expected[next].prefixOnly ? "..." : "") << "\nlogged:\n"
                                       << Describe(logged);
}

struct FaultCase {
  std::string name;
  std::function<void(FaultTree&)> arrange;
  std::function<std::vector<Expected>(const FaultTree&)> messages;
  // Report values "<key> <value>" that must hold after the case.
  std::function<std::vector<std::pair<std::string, std::string>>(const FaultTree&)> values;
  std::vector<std::string> steps = {"support", "", "load"};  // "" stands for the config directory
  std::string environment = "";
  bool longExecutablePath = false;
  bool needsOtherUser = false;  // the case hands files to a second real user
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

// The load went through the module's entry point, which gives no factory: nothing else failed.
std::vector<Expected> LoadReachedTheModule(const FaultTree& tree) {
  return {{8, "Getting factory from client plugin module " + tree.ShownPlugin()}};
}

std::vector<std::pair<std::string, std::string>> ModuleEmpty(const FaultTree&) { return {{"get", "module empty"}}; }

std::vector<Expected> ConfigUnreadable(const FaultTree& tree) {
  return {{8, "Found client config file at " + tree.Config()},
          {8, "Loading client config file " + tree.Config()},
          {2, "Failed to load client config file " + tree.Config() + ". Invalid file format."},
          LoadReachedTheModule(tree)[0]};
}

std::vector<Expected> ConfigNotFound(const FaultTree& tree) {
  return {Starting(4, "Failed to find client config file SSOClient.config in the following paths:\n"),
          LoadReachedTheModule(tree)[0]};
}

std::vector<Expected> CompatibilityUnreadable(const FaultTree& tree) {
  const std::string file = tree.Compatibility();
  return {
      {8, "Found version compatibility file at " + file},
      {2, "Failed to load file " + file + ". Possibly json format is not valid."},
      {2, "Version compatibility list is empty under key ssoClientPlugin in version compatibility file " + file},
      {2, "Failed to find compatible client plugin version for " + kVersion + " in version compatibility file " + file},
      {2, "Client plugin module not found: "}};
}

std::vector<Expected> CompatibilityNotFound(const FaultTree&) {
  return {Starting(2,
                   "Failed to find version compatibility file SSOVersionCompatibility.config in the following "
                   "paths:\n"),
          {2, "Failed to find compatible client plugin version for " + kVersion +
                  " since version compatibility file SSOVersionCompatibility.config is not found"},
          {2, "Client plugin module not found: "}};
}

std::vector<Expected> ExecutableUnknown(const FaultTree& tree) {
  return {{8, "Found SSO server app at " + tree.App() + " and executable at "}, LoadReachedTheModule(tree)[0]};
}

std::vector<Expected> ModuleRefused(const FaultTree& tree) {
  return {{8, "Dynamically loading client plugin module " + tree.ShownPlugin()},
          {2, "Failed to load client plugin module " + tree.ShownPlugin() + ". Error: not a regular file"}};
}

std::vector<Expected> ModuleNotFound(const FaultTree& tree) {
  return {{2, "Client plugin module not found: " + tree.ShownPlugin()}};
}

std::vector<Expected> LoaderRefusesModule(const FaultTree& tree) {
  return {{8, "Dynamically loading client plugin module " + tree.ShownPlugin()},
          Starting(2, "Failed to load client plugin module " + tree.ShownPlugin() + ". Error: ")};
}

std::string LoopError() { return boost::system::error_code(ELOOP, boost::system::system_category()).message(); }

// A link loop is reported first, by the query that meets it at the path the message shows.
std::vector<Expected> AfterLoopError(bool loop, const std::string& shownPath, std::vector<Expected> expected) {
  if (loop) expected.insert(expected.begin(), {2, "Failed to query " + shownPath + ". Error: " + LoopError()});
  return expected;
}

// One row per kind of entry in place of each of the four files.
std::vector<FaultCase> SpecialFileCases() {
  std::vector<FaultCase> cases;
  const Kind special[] = {Kind::kFifo, Kind::kSocket, Kind::kDevNull, Kind::kDevZero, Kind::kDirectory};
  const Kind missing[] = {Kind::kDanglingLink, Kind::kLinkLoop};
  for (Kind kind : special) {
    cases.push_back({std::string("Config") + KindName(kind), [kind](FaultTree& tree) { Replace(tree.Config(), kind); },
                     ConfigUnreadable,
                     [](const FaultTree&) {
                       return std::vector<std::pair<std::string, std::string>>{{"get", "module empty"},
                                                                               {"appname", "QzSSO-v2.app"}};
                     }});
    cases.push_back(
        {std::string("Compatibility") + KindName(kind),
         [kind](FaultTree& tree) { Replace(tree.Compatibility(), kind); }, CompatibilityUnreadable,
         [](const FaultTree&) {
           return std::vector<std::pair<std::string, std::string>>{{"get", "module empty"}, {"pluginmodule", ""}};
         }});
    cases.push_back({std::string("InfoPlist") + KindName(kind),
                     [kind](FaultTree& tree) { Replace(tree.InfoPlist(), kind); }, ExecutableUnknown, ModuleEmpty});
    cases.push_back({std::string("Module") + KindName(kind), [kind](FaultTree& tree) { Replace(tree.Plugin(), kind); },
                     ModuleRefused, ModuleEmpty});
  }
  for (Kind kind : missing) {
    const bool loop = kind == Kind::kLinkLoop;
    cases.push_back(
        {std::string("Config") + KindName(kind), [kind](FaultTree& tree) { Replace(tree.Config(), kind); },
         [loop](const FaultTree& tree) { return AfterLoopError(loop, tree.Config(), ConfigNotFound(tree)); },
         [](const FaultTree&) {
           return std::vector<std::pair<std::string, std::string>>{{"get", "module empty"},
                                                                   {"configfile", "SSOClient.config"}};
         }});
    cases.push_back({std::string("Compatibility") + KindName(kind),
                     [kind](FaultTree& tree) { Replace(tree.Compatibility(), kind); },
                     [loop](const FaultTree& tree) {
                       return AfterLoopError(loop, tree.Compatibility(), CompatibilityNotFound(tree));
                     },
                     ModuleEmpty});
    cases.push_back({std::string("InfoPlist") + KindName(kind),
                     [kind](FaultTree& tree) { Replace(tree.InfoPlist(), kind); }, ExecutableUnknown, ModuleEmpty});
    cases.push_back(
        {std::string("Module") + KindName(kind), [kind](FaultTree& tree) { Replace(tree.Plugin(), kind); },
         [loop](const FaultTree& tree) { return AfterLoopError(loop, tree.ShownPlugin(), ModuleNotFound(tree)); },
         ModuleEmpty});
  }
  return cases;
}

// Every other row of the table: broken contents rather than broken kinds of entry.
std::vector<FaultCase> ContentCases() {
  using Values = std::vector<std::pair<std::string, std::string>>;
  std::vector<FaultCase> cases;

  // Binary property lists whose strings hold U+0000, read by the server search, by a bundle query
  // and by the application scan of the applications folder (the bundle with the NUL comes first).
  cases.push_back({"PlistStringsWithAnInnerNul",
                   [](FaultTree& tree) {
                     WriteFile(tree.InfoPlist(),
                               BinaryInfoPlist({{"CFBundleExecutable", std::u16string(u"QzSSO-v2\0x", 10)},
                                                {"CFBundleVersion", std::u16string(u"14\0.1", 5)},
                                                {"CFBundleName", u"Fin\u00e9"}}));
                     WriteFile(tree.Path("Applications/Evil.app/Contents/Info.plist"),
                               BinaryInfoPlist({{"CFBundleIdentifier", std::u16string(u"com.quenthal.Probe\0x", 20)}}));
                     WriteFile(tree.Path("Applications/Good.app/Contents/Info.plist"),
                               BinaryInfoPlist({{"CFBundleIdentifier", u"com.quenthal.Probe"}}));
                   },
                   ExecutableUnknown,
                   [](const FaultTree& tree) {
                     return Values{{"get", "module empty"}, {"plist", ""}, {"app", tree.Path("Applications/Good.app")}};
                   },
                   {"support", "", "load", "plist", "<app>", "CFBundleVersion", "findapp", "com.quenthal.Probe"}});
  cases.push_back({"PlistStringsWithoutNulStillRead",
                   [](FaultTree& tree) {
                     WriteFile(tree.InfoPlist(),
                               BinaryInfoPlist({{"CFBundleExecutable", u"QzSSO-v2"}, {"CFBundleName", u"Fin\u00e9"}}));
                   },
                   [](const FaultTree& tree) {
                     return std::vector<Expected>{
                         {8, "Found SSO server app at " + tree.App() + " and executable at " + tree.AppExecutable()}};
                   },
                   [](const FaultTree&) {
                     return Values{{"plist", "Fin\u00e9"}};
                   },
                   {"support", "", "load", "plist", "<app>", "CFBundleName"}});

  // Nesting far beyond the readers' stacks: a JSON reader refuses it, and libplist would recurse
  // once per level (its release of the parsed list too) had the library let it read.
  cases.push_back({"DeepNesting",
                   [](FaultTree& tree) {
                     const std::string deep = std::string(100000, '[') + std::string(100000, ']');
                     WriteFile(tree.Config(), "{\"ssoServer\": " + deep + "}");
                     WriteFile(tree.Compatibility(), "{\"ssoClientPlugin\": " + deep + "}");
                     WriteFile(tree.InfoPlist(), DeepBinaryInfoPlist("QzSSO-v2", 100000));
                     WriteFile(tree.Path("Applications/Moderate.app/Contents/Info.plist"),
                               DeepBinaryInfoPlist("Moderate", 200));
                   },
                   [](const FaultTree& tree) {
                     return std::vector<Expected>{
                         {2, "Failed to load client config file " + tree.Config() + ". Invalid file format."},
                         ExecutableUnknown(tree)[0],
                         {2, "Failed to load file " + tree.Compatibility() + ". Possibly json format is not valid."}};
                   },
                   [](const FaultTree&) {
                     return Values{{"get", "module empty"}, {"plist", "Moderate"}};
                   },
                   {"support", "", "load", "plist", "<moderate>", "CFBundleExecutable"}});

  // Bytes that are not UTF-8 as the value of every key of both files.
  cases.push_back(
      {"InvalidUtf8InEveryKey",
       [](FaultTree& tree) {
         const std::string bad = "\xff\xfe";
         std::string server;
         for (const char* key : {"appName", "exeName", "processName", "serverName", "bundleId",
                                 "VersionCompatibilityConfigfilePath", "searchPaths"}) {
           server += std::string(server.empty() ? "" : ", ") + "\"" + key + "\": \"A;" + bad + ";B\"";
         }
         WriteFile(tree.Config(), "{\"ssoServer\": {" + server + "}, \"openssl\": {\"moduleName\": \"" + bad +
                                      "\", \"modulePath\": \"" + bad + "\"}}");
         const fs::path module(tree.Plugin());
         const std::string range = R"("compatibleSsoServicesVersion": {"minVersion": "14.101"})";
         WriteFile(tree.Compatibility(),
                   "{\"ssoClientPlugin\": [{\"module\": \"" + bad +
                       "\", \"modulePath\": \"/opt\", \"version\": \"9\", " + range +
                       "}, {\"module\": \"m.so\", \"modulePath\": \"" + bad + "\", \"version\": \"9\", " + range +
                       "}, {\"module\": \"" + module.filename().string() + "\", \"modulePath\": \"" +
                       module.parent_path().string() + "\", \"version\": \"" + bad + "\", " + range + "}]}");
       },
       [](const FaultTree& tree) {
         const std::string file = tree.Compatibility();
         return std::vector<Expected>{
             {2, "Blank or missing key 'module' in ssoClientPlugin in version compatibility file " + file +
                     ". Object ignored."},
             {2,
              "Blank or missing key 'modulePath' or 'modulePathWoW64' in ssoClientPlugin in version compatibility "
              "file " +
                  file + ". Object ignored."},
             {8, "Found compatible client plugin for " + kVersion +
                     " in version compatibility file: " + tree.ShownPlugin()},
             LoadReachedTheModule(tree)[0]};
       },
       [](const FaultTree&) {
         return Values{{"get", "module empty"}, {"appname", "QzSSO-v2.app"}, {"searchpaths", ""}};
       }});

  // Modules the loader is given but cannot use.
  cases.push_back(
      {"ModuleEmptyFile", [](FaultTree& tree) { WriteFile(tree.Plugin(), ""); }, LoaderRefusesModule, ModuleEmpty});
  cases.push_back({"ModuleTextFile", [](FaultTree& tree) { WriteFile(tree.Plugin(), "not a module\n"); },
                   LoaderRefusesModule, ModuleEmpty});
  cases.push_back(
      {"ModuleWithoutEntryPoint", [](FaultTree& tree) { CopyExecutable(QZSSO_PLUGIN_NO_ENTRY_POINT, tree.Plugin()); },
       [](const FaultTree& tree) {
         return std::vector<Expected>{
             {8, "Successfully loaded client plugin module " + tree.ShownPlugin()},
             Starting(2, "Failed to get factory proc from client plugin module " + tree.ShownPlugin() + ". Error: ")};
       },
       ModuleEmpty});

  // The host's surroundings rather than its files.
  cases.push_back({"InvalidLocaleSettings",
                   [](FaultTree&) {},
                   LoadReachedTheModule,
                   [](const FaultTree&) {
                     return Values{{"get", "module empty"}, {"locale", "refused"}};
                   },
                   {"setlocale", "support", "", "load"},
                   "LC_ALL=xx_XX.NOT-A-CHARSET LANG=yy_YY.NOT-A-CHARSET"});
  cases.push_back({"DeletedWorkingDirectory",
                   [](FaultTree& tree) { MakeDirs(tree.Path("gone")); },
                   LoadReachedTheModule,
                   [](const FaultTree&) {
                     return Values{{"cwd", "gone"}, {"get", "module empty"}, {"configfile", "SSOClient.config"}};
                   },
                   {"cwd-gone", "<gone>", "load"}});
  // A path longer than the platform's 1024-byte buffers has no answer at all, never a cut one:
  // the host's own directories stay unexpanded and the search goes on without them.
  cases.push_back({"ExecutablePathOver1024Bytes",
                   [](FaultTree&) {},
                   [](const FaultTree& tree) {
                     return std::vector<Expected>{
                         Starting(8,
                                  "Searching for client config file SSOClient.config in the following "
                                  "paths:\n%BundleDir%\n%ExePath%\n"),
                         LoadReachedTheModule(tree)[0]};
                   },
                   [](const FaultTree&) {
                     return Values{{"get", "module empty"}, {"exedir", ""}};
                   },
                   {"exedir", "support", "", "load"},
                   "",
                   true});
  return cases;
}

// The refusal of a file that another user could have put where it is.
Expected Refused(const std::string& path, const std::string& reason) {
  return {2, "Refusing to use " + path + ": " + reason + "."};
}

std::string OpenFolder(const std::string& folder) {
  return "the folder " + folder + " above it is writable by group or others";
}

std::vector<Expected> Then(std::vector<Expected> first, const std::vector<Expected>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Files planted by another user, or where another user could plant them: each is refused, and the
// search goes on as if it were absent. Their twins of the user's own are used.
std::vector<FaultCase> TrustCases() {
  using Values = std::vector<std::pair<std::string, std::string>>;
  const auto owned = [] { return "it is " + OwnedByOtherUser(); };
  const auto cwdOwned = [](const FaultTree& tree) {
    return "the folder " + tree.Cwd() + " above it is " + OwnedByOtherUser();
  };
  const auto configNotRead = [](const FaultTree&) {
    return Values{{"get", "module empty"}, {"appname", "QzSSO-v2.app"}, {"configfile", "SSOClient.config"}};
  };
  const auto serverNotFound = [](const FaultTree&) { return Values{{"get", "module empty"}, {"serverapp", ""}}; };
  const auto noModule = [](const FaultTree&) { return Values{{"get", "module empty"}, {"pluginmodule", ""}}; };
  const Expected serverSearchFailed =
      Starting(2, "Failed to find SSO server app QzSSO-v2.app in the following paths or using bundle id ");
  const Expected moduleNotFound{2, "Client plugin module not found: "};
  const std::string cwdConfig = R"({"ssoServer": {"searchPaths": "/from-cwd"}})";
  // The server application's compatibility file moved into the working directory, the only copy.
  const auto moveCompatibilityToCwd = [](FaultTree& tree) {
    fs::rename(tree.Compatibility(), tree.Cwd() + "/SSOVersionCompatibility.config");
  };
  const auto openSslOverride = [](FaultTree& tree) {
    WriteFile(tree.Config(), "{\"openssl\": {\"moduleName\": \"libcrypto-test.so\", \"modulePath\": \"" +
                                 tree.Path("OpenSsl") + "\"}}");
    WriteFile(tree.Path("OpenSsl/libcrypto-test.so"), "");
  };
  const std::vector<std::string> openSslSteps{"support", "", "load", "openssl"};

  std::vector<FaultCase> cases;
  cases.push_back(
      {"ConfigOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.Config()); },
       [owned](const FaultTree& tree) { return Then({Refused(tree.Config(), owned())}, ConfigNotFound(tree)); },
       configNotRead});
  cases.back().needsOtherUser = true;
  cases.push_back({"ConfigInAFolderOthersMayWrite", [](FaultTree& tree) { SetMode(tree.ConfigDir(), 0777); },
                   [](const FaultTree& tree) {
                     return Then({Refused(tree.Config(), OpenFolder(tree.ConfigDir()))}, ConfigNotFound(tree));
                   },
                   configNotRead});
  cases.push_back({"ConfigDirectlyInAStickyFolder", [](FaultTree& tree) { SetMode(tree.ConfigDir(), 01777); },
                   [](const FaultTree& tree) {
                     return Then({Refused(tree.Config(),
                                          "it lies directly in " + tree.ConfigDir() + ", a folder others may write")},
                                 ConfigNotFound(tree));
                   },
                   configNotRead});
  cases.push_back(
      {"ConfigInAWorkingDirectoryOfAnotherUser",
       [cwdConfig](FaultTree& tree) {
         WriteFile(tree.Cwd() + "/SSOClient.config", cwdConfig);
         GiveToOtherUser(tree.Cwd());
       },
       [cwdOwned](const FaultTree& tree) {
         return std::vector<Expected>{Refused("SSOClient.config", cwdOwned(tree)), LoadReachedTheModule(tree)[0]};
       },
       [](const FaultTree&) {
         return Values{{"get", "module empty"}, {"searchpaths", ""}};
       },
       {"load"}});
  cases.back().needsOtherUser = true;
  cases.push_back({"ConfigInTheUsersWorkingDirectory",
                   [cwdConfig](FaultTree& tree) { WriteFile(tree.Cwd() + "/SSOClient.config", cwdConfig); },
                   [](const FaultTree& tree) {
                     return std::vector<Expected>{{8, "Loading client config file SSOClient.config"},
                                                  LoadReachedTheModule(tree)[0]};
                   },
                   [](const FaultTree&) {
                     return Values{{"get", "module empty"}, {"searchpaths", "/from-cwd"}};
                   },
                   {"load"}});

  cases.push_back({"CompatibilityOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.Compatibility()); },
                   [owned](const FaultTree& tree) {
                     return Then({Refused(tree.Compatibility(), owned())}, CompatibilityNotFound(tree));
                   },
                   noModule});
  cases.back().needsOtherUser = true;
  cases.push_back({"CompatibilityWritableByGroup", [](FaultTree& tree) { SetMode(tree.Compatibility(), 0664); },
                   [](const FaultTree& tree) {
                     return Then({Refused(tree.Compatibility(), "it is writable by group or others")},
                                 CompatibilityNotFound(tree));
                   },
                   noModule});
  cases.push_back({"LoneCompatibilityInAWorkingDirectoryOfAnotherUser",
                   [moveCompatibilityToCwd](FaultTree& tree) {
                     moveCompatibilityToCwd(tree);
                     GiveToOtherUser(tree.Cwd());
                   },
                   [cwdOwned, moduleNotFound](const FaultTree& tree) {
                     return std::vector<Expected>{
                         Refused("SSOVersionCompatibility.config", cwdOwned(tree)),
                         {2, "Failed to find compatible client plugin version for " + kVersion +
                                 " since version compatibility file SSOVersionCompatibility.config is not found"},
                         moduleNotFound};
                   },
                   noModule});
  cases.back().needsOtherUser = true;
  cases.push_back({"LoneCompatibilityInTheUsersWorkingDirectory", moveCompatibilityToCwd, LoadReachedTheModule,
                   [](const FaultTree& tree) {
                     return Values{{"get", "module empty"}, {"pluginmodule", tree.ShownPlugin()}};
                   }});

  cases.push_back({"ServerBundleOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.App()); },
                   [owned, serverSearchFailed](const FaultTree& tree) {
                     return std::vector<Expected>{Refused(tree.App(), owned()), serverSearchFailed};
                   },
                   serverNotFound});
  cases.back().needsOtherUser = true;
  cases.push_back({"ServerBundleInAFolderOthersMayWrite",
                   [](FaultTree& tree) { SetMode(fs::path(tree.App()).parent_path().string(), 0777); },
                   [serverSearchFailed](const FaultTree& tree) {
                     return std::vector<Expected>{
                         Refused(tree.App(), OpenFolder(fs::path(tree.App()).parent_path().string())),
                         serverSearchFailed};
                   },
                   serverNotFound});
  cases.push_back({"ServerInfoPlistOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.InfoPlist()); },
                   [owned, serverSearchFailed](const FaultTree& tree) {
                     return std::vector<Expected>{Refused(tree.InfoPlist(), owned()), serverSearchFailed};
                   },
                   serverNotFound});
  cases.back().needsOtherUser = true;
  cases.push_back({"ServerExecutableOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.AppExecutable()); },
                   [owned, serverSearchFailed](const FaultTree& tree) {
                     return std::vector<Expected>{Refused(tree.AppExecutable(), owned()), serverSearchFailed};
                   },
                   serverNotFound});
  cases.back().needsOtherUser = true;
  cases.push_back({"ServerExecutableWritableByOthers", [](FaultTree& tree) { SetMode(tree.AppExecutable(), 0757); },
                   [serverSearchFailed](const FaultTree& tree) {
                     return std::vector<Expected>{Refused(tree.AppExecutable(), "it is writable by group or others"),
                                                  serverSearchFailed};
                   },
                   serverNotFound});

  cases.push_back({"ModuleOfAnotherUser", [](FaultTree& tree) { GiveToOtherUser(tree.Plugin()); },
                   [owned, moduleNotFound](const FaultTree& tree) {
                     return std::vector<Expected>{Refused(tree.ShownPlugin(), owned()), moduleNotFound};
                   },
                   noModule});
  cases.back().needsOtherUser = true;
  cases.push_back({"ModuleInAFolderOthersMayWrite",
                   [](FaultTree& tree) { SetMode(fs::path(tree.Plugin()).parent_path().string(), 0777); },
                   [moduleNotFound](const FaultTree& tree) {
                     return std::vector<Expected>{
                         Refused(tree.ShownPlugin(), OpenFolder(fs::path(tree.Plugin()).parent_path().string())),
                         moduleNotFound};
                   },
                   noModule});

  cases.push_back({"OpenSslOverrideOfAnotherUser",
                   [openSslOverride](FaultTree& tree) {
                     openSslOverride(tree);
                     GiveToOtherUser(tree.Path("OpenSsl/libcrypto-test.so"));
                   },
                   [owned](const FaultTree& tree) {
                     return std::vector<Expected>{
                         {8, "Searching for openssl override in client config file " + tree.Config()},
                         Refused(tree.Path("OpenSsl/libcrypto-test.so"), owned()),
                         Starting(8, "Searching for compatible openssl version for " + kVersion)};
                   },
                   [](const FaultTree&) {
                     return Values{{"opensslmodule", ""}};
                   },
                   openSslSteps});
  cases.back().needsOtherUser = true;
  cases.push_back({"OpenSslOverrideOfTheUser", openSslOverride,
                   [](const FaultTree& tree) {
                     return std::vector<Expected>{{8, "Found openssl override in client config file " + tree.Config() +
                                                          " and using it: " + tree.Path("OpenSsl/libcrypto-test.so")}};
                   },
                   [](const FaultTree& tree) {
                     return Values{{"opensslmodule", tree.Path("OpenSsl/libcrypto-test.so")}};
                   },
                   openSslSteps});
  return cases;
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases = SpecialFileCases();
  for (const std::vector<FaultCase>& more : {ContentCases(), TrustCases()}) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

// A directory path of more than 1024 bytes under root, made of names the length of a usual one.
std::string LongDirectory(const std::string& root) {
  std::string path = root + "/long";
  while (path.size() <= 1100) path += "/a-directory-name-of-forty-characters-xx";
  return path;
}

class FaultTableTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTableTest, LogsTheFaultGivesTheNeutralResultAndOtherThreadsGoOn) {
  const FaultCase& row = GetParam();
  if (row.needsOtherUser && !OtherUserId()) GTEST_SKIP() << "needs root, to create and use a second user";
  FaultTree tree;
  row.arrange(tree);
  std::string host = QZSSO_FAULT_HOST;
  std::vector<std::pair<std::string, std::string>> values = row.values(tree);
  if (row.longExecutablePath) {
    const std::string directory = LongDirectory(tree.Root());
    ASSERT_GT(directory.size(), 1024u);
    host = directory + "/qzsso_fault_host";
    CopyExecutable(QZSSO_FAULT_HOST, host);
  }
  std::vector<std::string> steps;
  for (const std::string& step : row.steps) {
    if (step.empty()) {
      steps.push_back(tree.ConfigDir());
    } else if (step == "<app>") {
      steps.push_back(tree.App());
    } else if (step == "<moderate>") {
      steps.push_back(tree.Path("Applications/Moderate.app"));
    } else if (step == "<gone>") {
      steps.push_back(tree.Path("gone"));
    } else {
      steps.push_back(step);
    }
  }

  const FaultRun run = RunFaultHost(tree, steps, host, row.environment);
  ASSERT_TRUE(run.finished) << "exit " << run.host.exitStatus << "\n"
                            << run.host.console << "\nreport:\n"
                            << Describe(run.host.logged);
  EXPECT_EQ(0, run.host.exitStatus) << run.host.console;
  EXPECT_TRUE(LoggedInOrder(run.host.logged, row.messages(tree)));
  for (const auto& value : values) {
    EXPECT_EQ(value.second, run.host.Value(value.first)) << value.first;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTableTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

}  // namespace
}  // namespace qzsso_test
