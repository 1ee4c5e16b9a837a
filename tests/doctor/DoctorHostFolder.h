// A host folder as a host application's installation has one: the doctor copied into it and, when
// a module is given, the SSO server application beside it, whose compatibility file names that module.
#pragma once

#include <string>

#include <boost/filesystem.hpp>

#include "support/TestTree.h"

namespace qzsso_doctor_test {

// Returns the copied doctor's path, <folder>/qzsso-doctor.
inline std::string MakeHostFolder(const std::string& folder, const std::string& doctor, const std::string& module) {
  const std::string copy = folder + "/qzsso-doctor";
  qzsso_test::CopyExecutable(doctor, copy);
  if (module.empty()) return copy;
  const boost::filesystem::path modulePath(module);
  const std::string server = qzsso_test::MakeAppBundle(folder, "QzSSO-v2.app", "QzSSO-v2");
  qzsso_test::WriteFile(server + "/SSOVersionCompatibility.config",
                        qzsso_test::CompatibilityConfigJson(
                            {{modulePath.filename().string(), modulePath.parent_path().string(), "14.101.2.1"}}));
  return copy;
}

}  // namespace qzsso_doctor_test
