// The CI action and the pre-commit hook, run here as a CI service would run
// them: the action's script steps with the environment its action.yml gives
// them from the inputs, the hook's script over the files of a commit. The
// package is built from this build and unpacked, never installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_site.h"
#include "support/json.h"
#include "support/subprocess.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;
using testsupport::RunSubprocess;
using testsupport::SubprocessResult;
using testsupport::SubprocessSpec;
using testsupport::TempDir;
using testsupport::WriteWholeFile;
using Env = std::vector<std::pair<std::string, std::string>>;

const fs::path kSource = LINTROVE_SOURCE_DIR;
const fs::path kBuild = fs::path(LINTROVE_CLI_PATH).parent_path();

std::string Describe(const SubprocessResult& r) {
  return "exit " + std::to_string(r.exitStatus) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}

/// What the test takes from action.yml: each input's default, and the script
/// steps with the environment they are given.
struct Action {
  struct Step {
    std::string id, run;
    Env env;  // as written, expressions and all
  };
  std::map<std::string, std::string> defaults;
  std::vector<Step> steps;
};

// Reads the layout action.yml is written in: two blanks a level, the steps
// as a list under runs.steps.
Action ReadAction(const std::string& text) {
  Action action;
  std::istringstream lines(text);
  std::string line, top, input;
  bool inEnv = false;
  static const std::regex kKey("^( *)(- )?([A-Za-z_][A-Za-z0-9_-]*): ?(.*)$");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (line.empty() || line[0] == '#' || !std::regex_match(line, m, kKey)) continue;
    const size_t indent = m[1].length() + m[2].length();
    const std::string key = m[3], value = Unquote(m[4]);
    if (indent == 0) {
      top = key;
      continue;
    }
    if (top == "inputs") {
      if (indent == 2) input = key, action.defaults[key] = "";
      if (indent == 4 && key == "default") action.defaults[input] = value;
    } else if (top == "runs") {
      if (m[2].length() > 0 && indent == 6) action.steps.emplace_back(), inEnv = false;
      if (action.steps.empty()) continue;
      Action::Step& step = action.steps.back();
      if (indent == 6) {
        inEnv = key == "env";
        if (key == "id") step.id = value;
        if (key == "run") step.run = value;
      } else if (indent == 8 && inEnv) {
        step.env.emplace_back(key, value);
      }
    }
  }
  return action;
}

/// The action run as a CI service runs it, in a workspace of its own.
class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    action_ = ReadAction(ReadWholeFile((kSource / "action.yml").string()));
    ASSERT_FALSE(action_.steps.empty());
    fs::create_directories(workspace_);
    fs::create_directories(temp_);
    fs::copy(kSource / "examples/site", workspace_ + "/site", fs::copy_options::recursive);
  }

  // The step's environment with every expression replaced by its value; an
  // expression the test does not know fails it.
  Env StepEnv(const Action::Step& step, const std::map<std::string, std::string>& inputs) {
    Env env = {{"GITHUB_ACTION_PATH", kSource.string()}, {"GITHUB_OUTPUT", output_},
               {"GITHUB_STEP_SUMMARY", summary_},     {"RUNNER_TEMP", temp_},
               {"LC_ALL", "C"},                        {"HOME", dir_.path()},
               {"XDG_CONFIG_HOME", dir_.File("config")}, {"no_proxy", "*"},
               {"http_proxy", ""},                     {"https_proxy", ""},
               // Unpacked, not installed, and packaged from this build.
               {"LINTROVE_INSTALL_ROOT", dir_.File("root")}, {"LINTROVE_BUILD_DIR", kBuild.string()}};
    static const std::regex kExpr(R"(\$\{\{ *([a-z0-9_.-]+) *\}\})");
    for (const auto& [name, written] : step.env) {
      std::string value;
      std::sregex_iterator it(written.begin(), written.end(), kExpr), end;
      size_t at = 0;
      for (; it != end; ++it) {
        value += written.substr(at, static_cast<size_t>(it->position()) - at);
        const std::string expr = (*it)[1];
        if (expr.rfind("inputs.", 0) == 0) {
          const std::string input = expr.substr(7);
          EXPECT_TRUE(action_.defaults.count(input)) << name << " names no input " << input;
          value += inputs.count(input) ? inputs.at(input) : action_.defaults[input];
        } else if (expr == "runner.temp") {
          value += temp_;
        } else if (expr == "github.action_path") {
          value += kSource.string();
        } else if (expr.rfind("steps.", 0) == 0 && expr.find(".outputs.") != std::string::npos) {
          value += outputs_[expr.substr(expr.find(".outputs.") + 9)];
        } else {
          ADD_FAILURE() << "unknown expression " << expr;
        }
        at = static_cast<size_t>(it->position() + it->length());
      }
      value += written.substr(at);
      EXPECT_EQ(value.find("${{"), std::string::npos) << name << ": " << written;
      env.emplace_back(name, value);
    }
    return env;
  }

  // Runs every script step of the action with `inputs` (the rest at their
  // defaults); returns the outputs of the last step run.
  std::map<std::string, std::string> RunAction(const std::map<std::string, std::string>& inputs,
                                               SubprocessResult* last = nullptr) {
    for (const Action::Step& step : action_.steps) {
      if (step.run.rfind("$GITHUB_ACTION_PATH/ci/", 0) != 0) continue;
      const fs::path script = kSource / step.run.substr(std::string("$GITHUB_ACTION_PATH/").size());
      EXPECT_EQ(::access(script.c_str(), X_OK), 0) << script;
      WriteWholeFile(output_, "");
      SubprocessSpec job;
      // As the service runs a bash step.
      job.argv = {"/bin/bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", step.run};
      job.env = StepEnv(step, inputs);
      job.cwd = workspace_;
      job.timeoutSeconds = 120;
      const SubprocessResult r = RunSubprocess(job);
      EXPECT_EQ(r.exitStatus, 0) << step.run << "\n" << Describe(r);
      if (last != nullptr) *last = r;
      if (r.exitStatus != 0) return {};
      std::istringstream lines(ReadWholeFile(output_));
      std::map<std::string, std::string> stepOutputs;
      for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) stepOutputs[line.substr(0, eq)] = outputs_[line.substr(0, eq)] = line.substr(eq + 1);
      }
      if (&step == &action_.steps.back() || step.id == "check") return stepOutputs;
    }
    return {};
  }

  Action action_;
  TempDir dir_;
  std::string workspace_ = dir_.File("workspace");
  std::string temp_ = dir_.File("runner-temp");
  std::string output_ = dir_.File("github-output");
  std::string summary_ = dir_.File("step-summary.md");
  std::map<std::string, std::string> outputs_;
};

TEST_F(ActionTest, ChecksTheSiteKeepsTheBaselineAndFailsOnlyOnNewFailures) {
  const std::map<std::string, std::string> inputs = {{"target", "site/"}, {"options", "--image-sizes --everything"}};
  // The first run: the sample site's broken links fail it, and become the
  // baseline the next runs compare with.
  std::map<std::string, std::string> out = RunAction(inputs);
  EXPECT_EQ(out["exit-code"], "1");
  EXPECT_EQ(out["baseline-written"], "true");
  // The cache of answers is kept when the tool has one.
  SubprocessSpec help;
  help.argv = {LINTROVE_CLI_PATH, "--help"};
  const bool caches = RunSubprocess(help).out.find("--cache FILE") != std::string::npos;
  EXPECT_EQ(out["cache-written"], caches ? "true" : "false");
  const std::string baseline = workspace_ + "/.lintrove/baseline.json";
  testsupport::Json parsed;
  EXPECT_TRUE(testsupport::ReadJson(ReadWholeFile(baseline), &parsed)) << "the baseline is the run's JSON";
  EXPECT_EQ(out["sarif"], workspace_ + "/lintrove.sarif");
  EXPECT_NE(ReadWholeFile(workspace_ + "/lintrove.sarif").find("\"version\": \"2.1.0\""), std::string::npos);
  EXPECT_EQ(ReadWholeFile(summary_).rfind("#", 0), 0u) << "the Markdown summary is in the job summary";
  EXPECT_NE(ReadWholeFile(out["report"]).find("> Page "), std::string::npos) << out["report"];
  // The package built from the tree is kept for the next runs.
  bool kept = false;
  for (const auto& e : fs::directory_iterator(temp_ + "/lintrove-package")) {
    kept = kept || e.path().filename().string().rfind("lintrove-cli_", 0) == 0;
  }
  EXPECT_TRUE(kept);

  // The same failures again: known, the run passes and the baseline stays.
  out = RunAction(inputs);
  EXPECT_EQ(out["exit-code"], "0");
  EXPECT_EQ(out["baseline-written"], "true");

  // A new broken link fails the run and never enters the baseline.
  const std::string before = ReadWholeFile(baseline);
  std::string index = ReadWholeFile(workspace_ + "/site/index.htm");
  ASSERT_TRUE(WriteWholeFile(workspace_ + "/site/index.htm", index + "<a href=\"no-such-page.htm\">new</a>\n"));
  out = RunAction(inputs);
  EXPECT_EQ(out["exit-code"], "1");
  EXPECT_EQ(out["baseline-written"], "false");
  EXPECT_EQ(ReadWholeFile(baseline), before);

  // The checkout gets no report.
  for (const auto& e : fs::recursive_directory_iterator(workspace_)) {
    EXPECT_NE(e.path().filename().string().rfind("lintrv", 0), 0u) << e.path();
  }
}

TEST_F(ActionTest, InstallsOnlyAPackageItCanTrust) {
  // A package given by path is installed as it is; one at an address needs
  // its SHA-256, and only https.
  ASSERT_FALSE(RunAction({{"target", "site/"}}).empty());  // builds and keeps the package
  std::string deb;
  for (const auto& e : fs::directory_iterator(temp_ + "/lintrove-package")) {
    if (e.path().filename().string().rfind("lintrove-cli_", 0) == 0) deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty());
  const Action::Step* install = nullptr;
  for (const Action::Step& s : action_.steps) {
    if (s.id == "install") install = &s;
  }
  ASSERT_NE(install, nullptr);
  struct Case {
    std::map<std::string, std::string> inputs;
    int status;
    const char* says;
  } cases[] = {
      {{{"package", deb}}, 0, "lintrove-cli "},
      {{{"package", "https://127.0.0.1:9/lintrove-cli.deb"}}, 2, "package-sha256"},
      {{{"package", "http://127.0.0.1:9/lintrove-cli.deb"}, {"package-sha256", "00"}}, 2, "https"},
      {{{"package", dir_.File("missing.deb")}}, 2, "no package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    SubprocessSpec job;
    job.argv = {"/bin/bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", install->run};
    job.env = StepEnv(*install, c.inputs);
    job.cwd = workspace_;
    const SubprocessResult r = RunSubprocess(job);
    EXPECT_EQ(r.exitStatus, c.status) << Describe(r);
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << Describe(r);
  }
}

TEST(PreCommitHook, ChecksTheLocalLinksOfTheFilesGivenAndNothingOutside) {
  const std::string hooks = ReadWholeFile((kSource / ".pre-commit-hooks.yaml").string());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(hooks, m, std::regex("\n  entry: ([^\n]+)\n")));
  const fs::path script = kSource / m[1].str();
  EXPECT_EQ(::access(script.c_str(), X_OK), 0) << script;
  EXPECT_NE(hooks.find("\n  types: [html]\n"), std::string::npos);

  SubprocessSpec help;
  help.argv = {LINTROVE_CLI_PATH, "--help"};
  if (RunSubprocess(help).out.find("--fragments") == std::string::npos) {
    GTEST_SKIP() << "lintrove-cli has no --fragments yet; the hook needs it";
  }

  testsupport::FixtureSite outside;
  outside.Add("/x.htm", "<p>x</p>");
  TempDir repo;
  ASSERT_TRUE(WriteWholeFile(repo.File("good.html"), "<h1 id=\"top\">t</h1><a href=\"other.html#part\">o</a>"
                                                     "<a href=\"#top\">top</a><a href=\"" + outside.Url("/x.htm") +
                                                     "\">out</a>"));
  ASSERT_TRUE(WriteWholeFile(repo.File("other.html"), "<p id=\"part\">p</p>"));
  ASSERT_TRUE(WriteWholeFile(repo.File("bad.html"), "<a href=\"missing.html\">m</a>"));
  ASSERT_TRUE(WriteWholeFile(repo.File("badfragment.html"), "<a href=\"other.html#nowhere\">n</a>"));
  struct Case {
    std::vector<std::string> files;
    int status;
    const char* names;  // a file the hook says failed
  } cases[] = {
      {{}, 0, nullptr},
      {{"good.html", "other.html"}, 0, nullptr},
      {{"good.html", "bad.html"}, 1, "bad.html:"},
      {{"badfragment.html"}, 1, "badfragment.html:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    SubprocessSpec job;
    job.argv = {script.string()};
    job.argv.insert(job.argv.end(), c.files.begin(), c.files.end());
    job.env = {{"LINTROVE_PROGRAM", LINTROVE_CLI_PATH}, {"HOME", repo.path()}, {"XDG_CONFIG_HOME", repo.File("cfg")},
               {"LC_ALL", "C"}, {"no_proxy", "*"}, {"http_proxy", ""}};
    job.cwd = repo.path();
    const SubprocessResult r = RunSubprocess(job);
    EXPECT_EQ(r.exitStatus, c.status) << Describe(r);
    if (c.names != nullptr) {
      EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(outside.Count("/"), 0) << "the hook went out to the web";
  for (const auto& e : fs::directory_iterator(repo.path())) {
    EXPECT_NE(e.path().filename().string().rfind("lintrv", 0), 0u) << "a report was left in the repository";
  }
}

}  // namespace
