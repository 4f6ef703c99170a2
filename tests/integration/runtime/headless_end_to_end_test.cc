// Runs tn-headless (the build with the test-only probe module) as a child process and talks to it
// through its standard input and output.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/glib_ptr.h"

namespace {

using nlohmann::json;

struct Result {
  std::vector<json> lines;
  int exitStatus = -1;
  std::string stderrText;
};

// Writes input to a fresh tn-headless, closes its input and collects every output line.
Result runHeadless(const std::string& input, std::vector<std::string> extraArgs = {}) {
  std::vector<const char*> argv{TN_HEADLESS_PATH};
  for (const auto& arg : extraArgs) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* rawError = nullptr;
  platform::GObjectPtr<GSubprocess> process(g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &rawError));
  platform::GErrorPtr error(rawError);
  Result result;
  if (!process) {
    ADD_FAILURE() << "spawn failed: " << (error ? error->message : "?");
    return result;
  }
  gchar* out = nullptr;
  gchar* err = nullptr;
  GError* communicateRaw = nullptr;
  // g_subprocess_communicate_utf8 writes all of input, closes the child's standard input, reads
  // standard output and standard error to their ends and waits for the exit, all in one call, so a
  // child filling one pipe cannot block while the other is being drained.
  const gboolean ok = g_subprocess_communicate_utf8(process.get(), input.c_str(), nullptr, &out, &err, &communicateRaw);
  platform::GCharPtr outText(out);
  platform::GCharPtr errText(err);
  platform::GErrorPtr communicateError(communicateRaw);
  EXPECT_TRUE(ok) << (communicateError ? communicateError->message : "");
  // A child that did not exit normally, for example one killed by a signal, reports -1, the same
  // value a failed spawn leaves.
  result.exitStatus = g_subprocess_get_if_exited(process.get()) ? g_subprocess_get_exit_status(process.get()) : -1;
  result.stderrText = errText ? errText.get() : "";
  std::string text = outText ? outText.get() : "";
  // Each complete line is parsed with exceptions off, so a line that is not JSON becomes a
  // discarded value that is reported and still pushed, which keeps line counts and indices
  // matching the output.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    json line = json::parse(text.substr(start, end - start), nullptr, false);
    EXPECT_FALSE(line.is_discarded()) << "not JSON: " << text.substr(start, end - start);
    result.lines.push_back(std::move(line));
  }
  // After the loop, start is one past the last newline, so trailing text is never parsed: for
  // "a\nb", start ends at 2 while the size is 3.
  EXPECT_EQ(start, text.size()) << "output ends without a newline";
  return result;
}

// Returns the first line whose "id" equals the given JSON value, which makes the tests independent
// of the order of replies; a miss records a failure and yields a null JSON value.
json lineWithId(const Result& result, const json& id) {
  for (const auto& line : result.lines) {
    if (line.contains("id") && line["id"] == id) return line;
  }
  ADD_FAILURE() << "no line for id " << id.dump();
  return nullptr;
}

// Ids 2 and 3 show that a rejection carries a nested error object when the probe supplies one and
// null otherwise; id 7, which has no "args" at all, still resolves.
TEST(HeadlessEndToEnd, CallsResolveAndRejectByTheirIds) {
  const auto result = runHeadless(
      R"({"id": 1, "module": "TNHeadlessProbe", "method": "echo", "args": [{"a": [1, "x", null]}]})" "\n"
      R"({"id": 2, "module": "TNHeadlessProbe", "method": "fail", "args": [true]})" "\n"
      R"({"id": 3, "module": "TNHeadlessProbe", "method": "fail", "args": []})" "\n"
      R"({"id": 4, "module": "TNHeadlessProbe", "method": "echo", "args": [1, 2]})" "\n"
      R"({"id": 5, "module": "TNMissing", "method": "echo", "args": []})" "\n"
      R"({"id": 6, "module": "TNHeadlessProbe", "method": "forget", "args": []})" "\n"
      R"({"id": 7, "module": "TNHeadlessProbe", "method": "echo"})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  // Seven requests give exactly seven lines, so every call, including the unknown module, gets one
  // reply and nothing else is printed.
  EXPECT_EQ(result.lines.size(), 7u);
  EXPECT_EQ(lineWithId(result, 1), (json{{"id", 1}, {"resolve", {{"a", {1, "x", nullptr}}}}}));
  EXPECT_EQ(lineWithId(result, 2)["reject"],
            (json{{"code", "E_PROBE"}, {"message", "Probe failed"},
                  {"error", {{"domain", "POSIX"}, {"code", 13}, {"message", "Permission denied"}}}}));
  EXPECT_EQ(lineWithId(result, 3)["reject"], (json{{"code", "E_PROBE"}, {"message", "Probe failed"}, {"error", nullptr}}));
  EXPECT_EQ(lineWithId(result, 4)["reject"]["code"], "E_TOO_MANY_ARGUMENTS");
  EXPECT_EQ(lineWithId(result, 5)["reject"]["code"], "E_UNKNOWN_MODULE");
  EXPECT_EQ(lineWithId(result, 6)["reject"]["code"], "E_NOT_SETTLED");
  EXPECT_EQ(lineWithId(result, 7)["resolve"], nullptr);
}

// The third call answering 4 proves that the two thrown exceptions, one from a JSON type mismatch
// and one from the method itself, leave the program running.
TEST(HeadlessEndToEnd, MethodsThatThrowRejectAndTheProgramGoesOn) {
  const auto result = runHeadless(
      R"({"id": 1, "module": "TNHeadlessProbe", "method": "doubled", "args": ["two"]})" "\n"
      R"({"id": 2, "module": "TNHeadlessProbe", "method": "explode", "args": []})" "\n"
      R"({"id": 3, "module": "TNHeadlessProbe", "method": "doubled", "args": [2]})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  const json wrongType = lineWithId(result, 1)["reject"];
  EXPECT_EQ(wrongType["code"], "E_NATIVE_EXCEPTION");
  EXPECT_NE(wrongType["message"].get<std::string>().find("type must be number"), std::string::npos) << wrongType;
  EXPECT_EQ(lineWithId(result, 2)["reject"]["code"], "E_NATIVE_EXCEPTION");
  EXPECT_EQ(lineWithId(result, 2)["reject"]["message"], "Probe exploded");
  EXPECT_EQ(lineWithId(result, 3)["resolve"], 4);
}

TEST(HeadlessEndToEnd, ModulesAreTornDownWhenTheProgramEnds) {
  // Both an explicit quit and plain end of input, the empty string, must exit with 0 and print the
  // probe's release message on standard error.
  for (const char* input : {"{\"quit\": true}\n", ""}) {
    const auto result = runHeadless(input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.stderrText.find("TNHeadlessProbe released"), std::string::npos) << result.stderrText;
  }
}

// Whole-vector equality also checks order: the first tick emits nothing, the two tick events and
// the bare event come before the reply to id 2, and the tick after unlisten again emits none.
TEST(HeadlessEndToEnd, EventsFlowOnlyWhileAListenerIsAdded) {
  const auto result = runHeadless(
      R"({"id": 1, "module": "TNHeadlessProbe", "method": "tick", "args": [1]})" "\n"
      R"({"listen": "TNProbeTick", "module": "TNHeadlessProbe"})" "\n"
      R"({"id": 2, "module": "TNHeadlessProbe", "method": "tick", "args": [2]})" "\n"
      R"({"unlisten": "TNProbeTick", "module": "TNHeadlessProbe"})" "\n"
      R"({"id": 3, "module": "TNHeadlessProbe", "method": "tick", "args": [1]})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  std::vector<json> expected{
      {{"id", 1}, {"resolve", 1}},
      {{"event", "TNProbeTick"}, {"body", {{"n", 0}}}},
      {{"event", "TNProbeTick"}, {"body", {{"n", 1}}}},
      {{"event", "TNProbeBare"}},
      {{"id", 2}, {"resolve", 2}},
      {{"id", 3}, {"resolve", 1}},
  };
  EXPECT_EQ(result.lines, expected);
}

TEST(HeadlessEndToEnd, BadLinesReportErrorsAndTheRestCarriesOn) {
  const auto result = runHeadless(
      "not json\n"
      "[1, 2]\n"
      R"({"hello": 1})" "\n"
      R"({"panel": {"response": "later"}})" "\n"
      R"({"workspace": {"accept": "yes"}})" "\n"
      R"({"listen": "TNProbeTick"})" "\n"
      R"({"id": 1, "module": "TNHeadlessProbe", "method": "echo", "args": ["still here"]})" "\n"
      R"({"panel": {"response": "ok", "path": "/tmp/a.csv"}})" "\n"
      R"({"panel": {"response": "cancel"}})" "\n"
      R"({"workspace": {"accept": false}})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The last three input lines are well formed panel and workspace answers and print nothing, so
  // the six error lines followed by the echo reply make up all of the output.
  ASSERT_EQ(result.lines.size(), 7u);
  // The six error lines appear in input order, one for each bad line, and the listen request
  // without a module counts as one of them.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(result.lines[i].contains("error")) << result.lines[i].dump();
  EXPECT_EQ(result.lines[6], (json{{"id", 1}, {"resolve", "still here"}}));
}

// The refusal affects only later opens: id 1 resolves true, id 2 is rejected with E_OPEN_FAILED
// yet still appears among the workspaceOpened lines, and the file URL is rejected before any open,
// so it is not listed.
TEST(HeadlessEndToEnd, WorkspaceAnswersApplyToTheOpensAfterThem) {
  const auto result = runHeadless(
      R"({"id": 1, "module": "Linking", "method": "openURL", "args": ["https://example.com/a"]})" "\n"
      R"({"workspace": {"accept": false}})" "\n"
      R"({"id": 2, "module": "Linking", "method": "openURL", "args": ["https://example.com/b"]})" "\n"
      R"({"id": 3, "module": "Linking", "method": "openURL", "args": ["file:///etc/passwd"]})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(lineWithId(result, 1)["resolve"], true);
  EXPECT_EQ(lineWithId(result, 2)["reject"]["code"], "E_OPEN_FAILED");
  EXPECT_EQ(lineWithId(result, 3)["reject"]["code"], "E_UNSUPPORTED_URL");
  std::vector<json> opened;
  for (const auto& line : result.lines) {
    if (line.contains("workspaceOpened")) opened.push_back(line["workspaceOpened"]);
  }
  EXPECT_EQ(opened, (std::vector<json>{"https://example.com/a", "https://example.com/b"}));
}

// The echo after quit is never answered, so reading stops at quit rather than at end of input.
TEST(HeadlessEndToEnd, QuitEndsAtOnceWithoutReadingFurther) {
  const auto result = runHeadless(
      R"({"quit": true})" "\n"
      R"({"id": 1, "module": "TNHeadlessProbe", "method": "echo", "args": [1]})" "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.lines.empty());
}

TEST(HeadlessEndToEnd, LastLineWithoutNewlineAndEmptyInputBothWork) {
  // Input that ends without a newline still has its final request answered.
  auto result = runHeadless(R"({"id": 9, "module": "TNHeadlessProbe", "method": "echo", "args": [true]})");
  EXPECT_EQ(result.lines, (std::vector<json>{{{"id", 9}, {"resolve", true}}}));
  result = runHeadless("");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.lines.empty());
}

TEST(HeadlessEndToEnd, UnknownOptionPrintsUsageAndExitsWithTwo) {
  // An unknown option, --resources with no value after it, and a stray positional argument each
  // lead to exit status 2 with the usage text and no output lines.
  for (std::vector<std::string> args : {std::vector<std::string>{"--verbose"}, {"--resources"}, {"extra"}}) {
    const auto result = runHeadless("", args);
    EXPECT_EQ(result.exitStatus, 2) << args[0];
    EXPECT_NE(result.stderrText.find("usage: tn-headless"), std::string::npos);
    EXPECT_TRUE(result.lines.empty());
  }
}

TEST(HeadlessEndToEnd, KnownOptionsAreAccepted) {
  // --resources takes its value as the next argument, while --downloads takes it after "=", and
  // both forms must be accepted.
  const auto result = runHeadless(R"({"id": 1, "module": "TNHeadlessProbe", "method": "echo", "args": [0]})" "\n",
                                  {"--resources", ::testing::TempDir(), "--downloads=" + ::testing::TempDir()});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.lines, (std::vector<json>{{{"id", 1}, {"resolve", 0}}}));
}

}  // namespace
