/*
 * Serves the sign-in start setting by reading, writing or removing a command file in the folder of
 * the presets file. The GET answers from whether that file yields a command. The POST checks its
 * JSON body, finds this program's path when enabling, and writes or removes the file. It then
 * answers through the GET path, so the reply shows what was stored, not what was asked.
 */
#include "src/service/startup_route.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "src/base/file_path.h"
#include "src/base/sign_in_start.h"
#include "src/base/unicode.h"
#include "src/service/answers.h"

namespace tessaview {
namespace {

using Json = nlohmann::json;

// The two bodies are fixed strings, each ending in a newline.
StartupAnswer enabledAnswer(bool enabled) {
  return {200, enabled ? "{\"enabled\":true}\n" : "{\"enabled\":false}\n"};
}

StartupAnswer failed(int status, const Status& why) { return {status, resultAnswer(why)}; }

}  // namespace

std::string signInFilePath(const std::string& configPath) {
  // The command file sits in the same folder as the presets file, so each presets file has its own
  // setting.
  return joinPath({parentFolder(configPath, kNativePathStyle), "sign-in.command"},
                  kNativePathStyle);
}

std::string signInCommand(const std::string& programPath) {
  return commandLineOf(programPath, "-open=false");
}

StartupAnswer startupStateRoute(const std::string& configPath) {
  std::optional<std::string> command;
  // A read that succeeds but leaves `command` empty answers enabled false; only a read failure
  // gives 500.
  const Status read = readSignInCommand(signInFilePath(configPath), &command);
  if (!read.ok()) return failed(500, read);
  return enabledAnswer(command.has_value());
}

StartupAnswer startupChangeRoute(const std::string& configPath, std::string_view body) {
  // Parsing with exceptions off gives a discarded value on bad JSON. That value is not an object,
  // so invalid text ends in the 400 below, as a non-object body does.
  const Json request = Json::parse(toValidUtf8(body), nullptr, false);
  const auto enabled = request.is_object() ? request.find("enabled") : request.end();
  if (!request.is_object() || enabled == request.end() || !enabled->is_boolean()) {
    return failed(400, Status::InvalidArgument(
                           "the body must be a JSON object with \"enabled\" true or false"));
  }
  const std::string file = signInFilePath(configPath);
  std::string program;
  // Enabling first needs the running program's path; if that lookup fails, nothing is written.
  // Disabling is only the removal.
  Status changed = enabled->get<bool>() ? runningProgramPath(&program) : removeSignInCommand(file);
  if (changed.ok() && enabled->get<bool>()) {
    changed = writeSignInCommand(file, signInCommand(program));
  }
  if (!changed.ok()) return failed(500, changed);
  // The file is read again instead of echoing the request, so the answer comes from disk.
  return startupStateRoute(configPath);
}

}  // namespace tessaview
