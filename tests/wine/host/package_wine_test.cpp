// The Windows packages as a user gets them, under Wine: the zip holds the program and its two
// documents, and its program needs no DLL beside it; the installer installs silently into the
// prefix, for all users or for the current user, or into a folder of one's own (the program, the
// Start-menu shortcut, the entry in Apps & features, each where that mode puts it), the installed
// program passes the black-box window test, and the silent uninstall takes all of it away again:
// the prefix's files and its registry are as they were before the install. With both installed,
// each uninstaller removes its own only, and none removes anything while the program runs. The
// program is a windowed one whose status line goes to a pipe, a file or the console it was
// started from, and nowhere without one. Both documents have Windows' line ends. The test has a
// Wine prefix of its own
// (SNOWFALL_WINE_PREFIX, which the runner and the window test's runs of the program take), made
// afresh: others that share the build's prefix would change it.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path prefix = SNOWFALL_WINE_PREFIX;
const fs::path drive_c = prefix / "drive_c";
const std::string uninstall_key =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Snowfall";
constexpr xtest::milliseconds run_limit{120000};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a command to its end; what it wrote and how it ended.
xtest::run_result run(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {"DISPLAY", "WAYLAND_DISPLAY"},
                      xtest::milliseconds limit = run_limit)
{
    xtest::child c(argv, env);
    return c.finish(limit);
}

// A Windows program of the prefix, or one of Wine's own (reg, wineboot), without a display:
// none of these opens a window.
xtest::run_result wine(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{SNOWFALL_WINE_RUN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string describe(const xtest::run_result& r)
{
    return "finished " + std::to_string(r.finished) + " status " + std::to_string(r.status) +
           "\nstdout: " + r.out + "\nstderr: " + r.err;
}

bool ok(const xtest::run_result& r) { return r.finished && r.exited && r.status == 0; }

// The prefix's programs, for the wait for its desktop; each X server of a test waits until the
// desktop of the one before has gone.
const xtest::program wine_program("", SNOWFALL_WINE_RUN);
[[maybe_unused]] const bool desktops_apart = (xtest::one_desktop_per_server(wine_program), true);

// "" if every line of text ends with CR LF, as Notepad shows it; otherwise where one does not.
std::string crlf_fault(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return "a line ends with LF alone at byte " + std::to_string(i);
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return "a CR without LF at byte " + std::to_string(i);
    }
    if (text.empty() || text.back() != '\n')
        return "the last line has no line end";
    return "";
}

// A path of the build machine as Wine sees it: its root is drive Z.
std::string wine_path(const fs::path& p)
{
    std::string s = "Z:" + p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Every file and folder of the prefix's drive C, relative to it.
std::set<std::string> files_of_drive_c()
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(drive_c))
        names.insert(fs::relative(e.path(), drive_c).string());
    return names;
}

// The registry as reg exports it: the machine's and the user's software keys, without Wine's
// own (its settings, and the system parameters it keeps while programs run).
std::string software_registry(const fs::path& dir, const std::string& tag)
{
    std::string all;
    for (const std::string root : {"HKLM", "HKCU"}) {
        const fs::path file = dir / (tag + "-" + root + ".reg");
        // Right after a restart (wineboot -r) reg sometimes fails while Wine's services come
        // up again: it is asked again, for as long as a busy machine may take.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto r = wine({"reg", "export", root + "\\Software", wine_path(file), "/y"});
        while (!ok(r) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            r = wine({"reg", "export", root + "\\Software", wine_path(file), "/y"});
        }
        EXPECT_TRUE(ok(r)) << describe(r);
        std::string text;
        for (char c : slurp(file))  // UTF-16 of plain ASCII
            if (c != '\0' && c != '\r')
                text += c;
        std::istringstream in(text);
        bool wine_key = false;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l[0] == '[')
                wine_key = l.find("\\Software\\Wine") != std::string::npos;
            if (!wine_key)
                all += l + '\n';
        }
    }
    return all;
}

// The first line where two registry exports differ, with the key it is in; "" if they do not.
std::string first_difference(const std::string& before, const std::string& after)
{
    const auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    };
    const auto a = lines(before), b = lines(after);
    std::string key;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(end)", y = i < b.size() ? b[i] : "(end)";
        if (x != y)
            return "in " + key + ": before \"" + x + "\", after \"" + y + "\"";
        if (!x.empty() && x[0] == '[')
            key = x;
    }
    return "";
}

// A file of /proc/<pid>, "" if the process has ended meanwhile (reading then fails).
std::string slurp_proc(const fs::path& p)
{
    try {
        return slurp(p);
    } catch (const std::exception&) {
        return "";
    }
}

// Whether any process of this prefix has text in its command line.
bool prefix_runs(const std::string& text)
{
    std::error_code none;
    for (const auto& p : fs::directory_iterator("/proc", none)) {
        const std::string cmdline = slurp_proc(p.path() / "cmdline");
        if (cmdline.find(text) == std::string::npos)
            continue;
        const std::string environ = slurp_proc(p.path() / "environ");
        if (environ.find("WINEPREFIX=" + prefix.string() + '\0') != std::string::npos)
            return true;
    }
    return false;
}

// The values of a registry key, name to "TYPE data", as reg query lists them; empty if there
// is no such key.
std::map<std::string, std::string> registry_values(const std::string& key)
{
    std::map<std::string, std::string> values;
    const auto r = wine({"reg", "query", key});
    if (!ok(r))
        return values;
    const std::regex line("^    (\\S+)    (REG_\\w+)    (.*?)\\r?$");
    std::smatch m;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, line))
            values[m[1]] = m[2].str() + " " + m[3].str();
    return values;
}

// Where an install of one mode puts things, as the host and as Windows name them.
struct layout {
    fs::path dir;             // the program's folder
    std::string windows_dir;  // the same, as C:\...
    fs::path shortcut;
    std::string key;  // the entry in Apps & features
};

std::string run_silently_fault(const std::vector<std::string>& command);

class packages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SNOWFALL_WINE_PREFIX", prefix.c_str(), 1);
        const auto made = run({SNOWFALL_WINE_RUN, "--new-prefix"}, {}, xtest::milliseconds(300000));
        prefix_made = ok(made);
        EXPECT_TRUE(prefix_made) << describe(made);
    }
    static void TearDownTestSuite() { run({SNOWFALL_WINE_RUN, "--stop"}, {}); }
    static bool prefix_made;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "snowfall-package-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    // Whatever a case installed goes, even when the case failed half-way: the next case starts
    // from the prefix as it was made. Its own uninstaller first; what that leaves, by force.
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        bool uninstalled = false;
        for (const layout& l : installs) {
            if (fs::exists(l.dir / "Uninstall.exe")) {
                EXPECT_EQ(run_silently_fault({(l.dir / "Uninstall.exe").string()}), "")
                    << "cleaning up " << l.windows_dir;
                uninstalled = true;
            }
            fs::remove_all(l.dir, ignored);
            fs::remove(l.shortcut, ignored);
            wine({"reg", "delete", l.key, "/f"});
        }
        // The uninstaller's copy of itself goes when Windows next starts.
        if (uninstalled)
            wine({"wineboot", "-r"});
    }
    fs::path dir;
    // What the case is about to install, for the clean-up.
    std::vector<layout> installs;
};

bool packages::prefix_made = false;

// Unpacks the zip into dir.
void unzip_into(const fs::path& dir)
{
    xtest::child unzip({SNOWFALL_CMAKE, "-E", "chdir", dir.string(), SNOWFALL_CMAKE, "-E", "tar",
                        "xf", SNOWFALL_ZIP},
                       {});
    const auto r = unzip.finish(run_limit);
    ASSERT_TRUE(ok(r)) << describe(r);
}

TEST_F(packages, the_zip_holds_the_program_and_its_documents_and_the_program_needs_no_dll)
{
    const std::string top = "snowfall-" SNOWFALL_VERSION "-win64";
    const auto list = run({SNOWFALL_CMAKE, "-E", "tar", "tf", SNOWFALL_ZIP});
    ASSERT_TRUE(ok(list)) << describe(list);
    std::set<std::string> names;
    std::istringstream in(list.out);
    for (std::string l; std::getline(in, l);)
        names.insert(l);
    EXPECT_EQ(names, (std::set<std::string>{top + "/snowfall.exe", top + "/README.txt",
                                            top + "/LICENSE.txt"}));

    ASSERT_NO_FATAL_FAILURE(unzip_into(dir));
    // The licence, with Windows' line ends.
    std::string license = slurp(dir / top / "LICENSE.txt");
    EXPECT_EQ(crlf_fault(license), "");
    license.erase(std::remove(license.begin(), license.end(), '\r'), license.end());
    EXPECT_EQ(license, slurp(SNOWFALL_SOURCE_DIR "/LICENSE"));
    // The user's read-me, plain text with Windows' line ends: no Markdown links to files that
    // are not shipped.
    const std::string readme = slurp(dir / top / "README.txt");
    EXPECT_EQ(readme, slurp(SNOWFALL_README));
    EXPECT_EQ(readme.find("]("), std::string::npos);
    EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'),
              std::count(readme.begin(), readme.end(), '\r'));
    EXPECT_EQ(crlf_fault(readme), "");

    // Only Windows' own DLLs: nothing to ship beside the program.
    const auto dump = run({SNOWFALL_OBJDUMP, "-p", (dir / top / "snowfall.exe").string()});
    ASSERT_TRUE(ok(dump)) << describe(dump);
    const std::set<std::string> system_dlls{"GDI32.dll", "KERNEL32.dll", "msvcrt.dll", "USER32.dll",
                                            "WINMM.dll"};
    const std::regex dll("DLL Name: (\\S+)");
    int imports = 0;
    for (std::sregex_iterator m(dump.out.begin(), dump.out.end(), dll), end; m != end; ++m) {
        EXPECT_EQ(system_dlls.count((*m)[1]), 1u) << (*m)[1];
        ++imports;
    }
    EXPECT_GT(imports, 0) << dump.out;
    // A windowed program: started from Explorer or the Start menu, it opens no console window.
    EXPECT_TRUE(
        std::regex_search(dump.out, std::regex("Subsystem\\s+00000002\\s+\\(Windows GUI\\)")))
        << "not a windowed program";
}

// How the zip's program is started, and where its status line goes.
struct start_way {
    const char* name;
    // Through cmd's start /wait, which hands a windowed program no standard handles (as Explorer
    // and the Start menu start it), else by Wine from the test directly.
    bool by_start;
    // On a terminal (script), which Wine makes the console of the program started on it: start's
    // console, the one the program was started from.
    bool on_terminal;
    bool to_file;  // standard output redirected to a file
    // What reaches the pipe, the file or the terminal: with no console to start from, nothing.
    std::string seen;
};

void PrintTo(const start_way& w, std::ostream* os) { *os << w.name; }

// What a terminal shows of what was written to it, as text: Wine's console writes each blank
// as a move of the cursor and sets the cursor's look around each character.
std::string terminal_text(const std::string& raw)
{
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r')
            continue;
        if (raw[i] != '\x1b' || i + 1 >= raw.size() || raw[i + 1] != '[') {
            text += raw[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < raw.size() && !(raw[end] >= '@' && raw[end] <= '~'))
            ++end;
        if (end >= raw.size())
            break;
        if (raw[end] == 'C') {
            const std::string n = raw.substr(i + 2, end - i - 2);
            text.append(n.empty() ? 1 : std::stoul(n), ' ');
        }
        i = end;
    }
    return text;
}

class status_line : public packages, public ::testing::WithParamInterface<start_way> {};

TEST_P(status_line, goes_where_the_program_was_started_from_and_it_closes_with_status_0)
{
    ASSERT_TRUE(prefix_made);
    const start_way& way = GetParam();
    ASSERT_NO_FATAL_FAILURE(unzip_into(dir));
    const fs::path exe = dir / ("snowfall-" SNOWFALL_VERSION "-win64") / "snowfall.exe";
    std::vector<std::string> argv{SNOWFALL_WINE_RUN};
    if (way.by_start)
        argv.insert(argv.end(), {"start", "/wait", wine_path(exe)});
    else
        argv.push_back(exe.string());
    if (way.on_terminal) {
        std::string command;
        for (const std::string& a : argv)
            command += "'" + a + "' ";
        argv = {"script", "-qec", command, "/dev/null"};
    }
    const fs::path out_file = dir / "out.txt";
    {
        xtest::xserver x(false);
        std::vector<std::string> env = x.env();
        env.push_back("SHELL=/bin/sh");
        std::unique_ptr<xtest::child> app;
        int out_fd = -1;
        if (way.to_file) {
            out_fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(out_fd, 0);
            app = std::make_unique<xtest::child>(argv, env, out_fd);
            ::close(out_fd);
        } else {
            app = std::make_unique<xtest::child>(argv, env);
        }
        const xtest::window_id w = x.find_window(xtest::caption, xtest::start_limit);
        ASSERT_NE(w, 0u) << "no window; stdout: " << app->out() << " stderr: " << app->err();
        x.send_delete_window(w);
        const auto r = app->finish(xtest::end_limit);
        EXPECT_TRUE(ok(r)) << describe(r);
        if (way.to_file) {
            EXPECT_EQ(slurp(out_file), way.seen);
        } else if (way.on_terminal) {
            EXPECT_NE(("\n" + terminal_text(r.out)).find("\n" + way.seen + "\n"), std::string::npos)
                << "the terminal shows: " << r.out;
        } else {
            EXPECT_EQ(r.out, way.seen);
        }
        if (!way.on_terminal) {
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_TRUE(xtest::desktop_gone(wine_program));
}

INSTANTIATE_TEST_SUITE_P(
    ways, status_line,
    ::testing::Values(start_way{"to_a_pipe", false, false, false, " graph == OK\r\n"},
                      start_way{"to_a_file", false, false, true, " graph == OK\r\n"},
                      start_way{"to_the_console_it_was_started_from", true, true, false,
                                " graph == OK"},
                      start_way{"nowhere_without_one", true, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder of the prefix's Windows, as C:\... and as a path of the host: cmd expands %name%.
std::string windows_folder(const std::string& name)
{
    const auto r = wine({"cmd.exe", "/c", "echo", "%" + name + "%"});
    EXPECT_TRUE(ok(r)) << describe(r);
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

fs::path host_path(const std::string& windows_path)
{
    if (windows_path.size() < 3 ||
        (windows_path.compare(0, 3, "C:\\") != 0 && windows_path.compare(0, 3, "c:\\") != 0))
        return {};
    std::string rest = windows_path.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return drive_c / rest;
}

layout layout_of(bool per_user)
{
    layout l;
    if (per_user) {
        l.windows_dir = windows_folder("LOCALAPPDATA") + "\\Programs\\Snowfall";
        l.shortcut = host_path(windows_folder("APPDATA") +
                               "\\Microsoft\\Windows\\Start Menu\\Programs\\Snowfall.lnk");
        l.key = "HKCU" + uninstall_key;
    } else {
        l.windows_dir = "C:\\Program Files\\Snowfall";
        l.shortcut = drive_c / "ProgramData/Microsoft/Windows/Start Menu/Programs/Snowfall.lnk";
        l.key = "HKLM" + uninstall_key;
    }
    l.dir = host_path(l.windows_dir);
    return l;
}

std::set<std::string> files_in(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(dir, none))
        names.insert(e.path().filename().string());
    return names;
}

const std::set<std::string> installed_files{"snowfall.exe", "README.txt", "LICENSE.txt",
                                            "Uninstall.exe"};

// Waits until an uninstaller's copy of itself (~nsu*.tmp) has ended: "" if it has.
std::string uninstaller_copy_fault()
{
    const auto deadline = std::chrono::steady_clock::now() + run_limit;
    while (prefix_runs("~nsu") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(xtest::milliseconds(100));
    if (prefix_runs("~nsu"))
        return "the uninstaller is still running";
    return "";
}

// Runs an installer or uninstaller silently (/S first: /D= must be last); for an uninstaller,
// until the copy of itself that it runs from a temporary folder (~nsu*.tmp, so that it can
// remove itself) has ended. "" if all went so; otherwise what did not.
std::string run_silently_fault(const std::vector<std::string>& command)
{
    std::vector<std::string> args = command;
    args.insert(args.begin() + 1, "/S");
    const auto r = wine(args);
    if (!ok(r))
        return describe(r);
    // Its hidden window started the prefix's desktop without a display; the window test needs
    // one that has a display.
    if (!xtest::desktop_gone(wine_program))
        return "the desktop it started without a display is still there";
    return uninstaller_copy_fault();
}

void run_silently(const std::vector<std::string>& command)
{
    ASSERT_EQ(run_silently_fault(command), "");
}

std::string lowercase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An install mode as the command line chooses it.
struct install_mode {
    const char* name;
    std::vector<std::string> options;  // after /S
    bool per_user;
    bool black_box;           // the installed program runs the black-box test
    std::string windows_dir;  // what /D= names, "" for the mode's own folder
};

// CTest lists a case with what GoogleTest prints of it: the installer's command line, not its
// bytes.
void PrintTo(const install_mode& m, std::ostream* os)
{
    *os << "/S";
    for (const std::string& o : m.options)
        *os << ' ' << o;
    if (!m.windows_dir.empty())
        *os << " /D=" << m.windows_dir;
}

class installer : public packages, public ::testing::WithParamInterface<install_mode> {};

TEST_P(installer, installs_silently_where_its_mode_says_and_its_uninstaller_leaves_nothing_behind)
{
    ASSERT_TRUE(prefix_made);
    const install_mode& mode = GetParam();
    layout in = layout_of(mode.per_user);
    const layout other = layout_of(!mode.per_user);
    std::vector<std::string> install{SNOWFALL_INSTALLER};
    install.insert(install.end(), mode.options.begin(), mode.options.end());
    if (!mode.windows_dir.empty()) {
        in.windows_dir = mode.windows_dir;
        in.dir = host_path(in.windows_dir);
        install.push_back("/D=" + in.windows_dir);
    }
    ASSERT_FALSE(in.dir.empty()) << in.windows_dir;
    ASSERT_FALSE(fs::exists(in.dir)) << "installed before the test";
    installs.push_back(in);
    const std::set<std::string> files_before = files_of_drive_c();
    const std::string registry_before = software_registry(dir, "before");

    // Installed: the program and its documents, the uninstaller, the shortcut, the entry; and
    // nothing where the other mode installs.
    ASSERT_NO_FATAL_FAILURE(run_silently(install));
    EXPECT_EQ(files_in(in.dir), installed_files);
    for (const char* document : {"README.txt", "LICENSE.txt"})
        EXPECT_EQ(crlf_fault(slurp(in.dir / document)), "") << document;
    EXPECT_FALSE(fs::exists(other.dir));
    EXPECT_FALSE(fs::exists(other.shortcut));
    EXPECT_TRUE(registry_values(other.key).empty()) << "an entry in " << other.key;
    // The shortcut runs the installed program, with its icon.
    const std::string target = in.windows_dir + "\\snowfall.exe";
    const std::string lnk = slurp(in.shortcut);
    EXPECT_NE(lnk.find(target), std::string::npos) << "no shortcut, or not to " << target;
    ASSERT_GE(lnk.size(), 0x40u);
    const unsigned flags = static_cast<std::uint8_t>(lnk[0x14]);
    EXPECT_TRUE(flags & 0x40) << "no icon location";       // HasIconLocation
    EXPECT_TRUE(flags & 0x80) << "strings not in UTF-16";  // IsUnicode
    // The icon is the program's own: the icon location, the one string of the link in UTF-16
    // that names the program (the others name its folder).
    std::string icon_location;
    for (char c : target) {
        icon_location += c;
        icon_location += '\0';
    }
    EXPECT_NE(lnk.find(icon_location), std::string::npos) << "the icon is not the program's";

    const auto values = registry_values(in.key);
    const auto value = [&](const std::string& name) {
        return values.count(name) ? values.at(name) : "";
    };
    EXPECT_EQ(value("DisplayName"), "REG_SZ Snowfall");
    EXPECT_EQ(value("DisplayVersion"), "REG_SZ " SNOWFALL_VERSION);
    EXPECT_EQ(value("Publisher"), "REG_SZ The snowfall developers");
    EXPECT_EQ(value("DisplayIcon"), "REG_SZ " + target + ",0");
    EXPECT_EQ(value("UninstallString"), "REG_SZ \"" + in.windows_dir + "\\Uninstall.exe\"");
    EXPECT_EQ(value("QuietUninstallString"), "REG_SZ \"" + in.windows_dir + "\\Uninstall.exe\" /S");
    // In KiB: at least what the files take.
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(in.dir))
        bytes += fs::file_size(e.path());
    const std::string size = value("EstimatedSize");
    ASSERT_EQ(size.rfind("REG_DWORD 0x", 0), 0u) << size;
    EXPECT_GE(std::stoul(size.substr(10), nullptr, 16), bytes / 1024);

    // The installed program passes the black-box test of the build's program.
    if (mode.black_box) {
        xtest::child black_box(
            {SNOWFALL_WINE_TEST,
             "--gtest_filter=snowfall_x.opens_its_window_animates_and_closes_with_"
             "status_0:snowfall_x.no_display_prints_the_error_line_and_exits_1"},
            {"SNOWFALL_BIN=" + (in.dir / "snowfall.exe").string()});
        const auto tested = black_box.finish(xtest::milliseconds(300000));
        EXPECT_TRUE(ok(tested)) << describe(tested);
    }

    ASSERT_NO_FATAL_FAILURE(run_silently({(in.dir / "Uninstall.exe").string()}));
    EXPECT_FALSE(fs::exists(in.dir));
    EXPECT_FALSE(fs::exists(in.shortcut));
    EXPECT_TRUE(registry_values(in.key).empty()) << "the entry is still in Apps & features";
    // The copy and its folder go when Windows next starts, as anything in use when a program
    // deletes it: so start it again (wineboot -r), then compare.
    const auto reboot = wine({"wineboot", "-r"});
    ASSERT_TRUE(ok(reboot)) << describe(reboot);
    std::vector<std::string> left, gone;
    const std::set<std::string> files_after = files_of_drive_c();
    std::set_difference(files_after.begin(), files_after.end(), files_before.begin(),
                        files_before.end(), std::back_inserter(left));
    std::set_difference(files_before.begin(), files_before.end(), files_after.begin(),
                        files_after.end(), std::back_inserter(gone));
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
    EXPECT_EQ(gone, std::vector<std::string>{}) << "removed, and not ours";
    const std::string registry_after = software_registry(dir, "after");
    EXPECT_EQ(first_difference(registry_before, registry_after), "");
    EXPECT_EQ(lowercase(registry_after).find("snowfall"), std::string::npos)
        << "the registry still names snowfall";
}

// Without a mode on its command line, an administrator's install is for all users, as before
// there was a choice (under Wine the user is an administrator). A folder of one's own stays
// that, whatever the mode, and the folders made for it go with it.
INSTANTIATE_TEST_SUITE_P(
    modes, installer,
    ::testing::Values(
        install_mode{"all_users", {"/AllUsers"}, false, true, ""},
        install_mode{"current_user", {"/CurrentUser"}, true, true, ""},
        install_mode{"by_default", {}, false, false, ""},
        install_mode{
            "current_user_elsewhere", {"/CurrentUser"}, true, false, "C:\\Games\\Snow\\Snowfall"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(packages, with_both_modes_installed_each_uninstaller_removes_its_own_only)
{
    ASSERT_TRUE(prefix_made);
    const layout machine = layout_of(false), user = layout_of(true);
    ASSERT_FALSE(fs::exists(machine.dir)) << "installed before the test";
    ASSERT_FALSE(fs::exists(user.dir)) << "installed before the test";
    installs = {machine, user};
    ASSERT_NO_FATAL_FAILURE(run_silently({SNOWFALL_INSTALLER, "/AllUsers"}));
    ASSERT_NO_FATAL_FAILURE(run_silently({SNOWFALL_INSTALLER, "/CurrentUser"}));
    ASSERT_EQ(files_in(machine.dir), installed_files);
    ASSERT_EQ(files_in(user.dir), installed_files);

    // Whatever mode its command line asks for, an uninstaller removes the install it is in:
    // first the current user's, asking for all users, which stays.
    ASSERT_NO_FATAL_FAILURE(run_silently({(user.dir / "Uninstall.exe").string(), "/AllUsers"}));
    EXPECT_FALSE(fs::exists(user.dir));
    EXPECT_FALSE(fs::exists(user.shortcut));
    EXPECT_TRUE(registry_values(user.key).empty()) << "still in Apps & features";
    EXPECT_EQ(files_in(machine.dir), installed_files);
    EXPECT_TRUE(fs::exists(machine.shortcut));
    EXPECT_EQ(registry_values(machine.key).count("DisplayName"), 1u)
        << "removed from " << machine.key;

    // Then all users', asking for the current user.
    ASSERT_NO_FATAL_FAILURE(
        run_silently({(machine.dir / "Uninstall.exe").string(), "/CurrentUser"}));
    EXPECT_FALSE(fs::exists(machine.dir));
    EXPECT_FALSE(fs::exists(machine.shortcut));
    EXPECT_TRUE(registry_values(machine.key).empty()) << "still in Apps & features";
}

// An uninstaller run interactively: its window, on the display of x, under Wine's message box
// trace (which writes each box's text to stderr), driven by keyboard as a user would, each key
// to the window it is for (xdotool focuses it, then types).
struct interactive_uninstall {
    xtest::xserver& x;
    std::unique_ptr<xtest::child> process;

    interactive_uninstall(xtest::xserver& server, const std::vector<std::string>& args) : x(server)
    {
        std::vector<std::string> argv{SNOWFALL_WINE_RUN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = x.env();
        env.push_back("WINEDEBUG=-all,+msgbox");
        process = std::make_unique<xtest::child>(argv, env);
    }
    // "" once the window captioned caption has had the key; otherwise why not.
    std::string press(const std::string& caption, const std::string& key)
    {
        const xtest::window_id w = x.find_window(caption, run_limit);
        if (w == 0)
            return "no window \"" + caption + "\"; stderr: " + process->err();
        const std::vector<std::string> env{"DISPLAY=" + x.display_name()};
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{"xdotool", "windowfocus", "--sync", std::to_string(w)},
              std::vector<std::string>{"xdotool", "key", key}}) {
            const auto r = run(argv, env);
            if (!ok(r))
                return describe(r);
        }
        return "";
    }
};

// The uninstaller's window and its message boxes, as NSIS captions them.
const std::string uninstall_window = "Snowfall Uninstall ", message_box = "Snowfall Uninstall";
const std::string running_text =
    "Snowfall is running. Close its window and choose Retry, or choose Cancel to leave it "
    "installed.";

// While the program runs, Windows keeps its .exe from being deleted: the uninstaller removes
// nothing, and says so with status 32, a sharing violation, to whoever waits for it (_?= runs it
// where it is; otherwise it starts a copy of itself to do the work and ends at once, with 0).
// Interactively it says that the program is running: Cancel leaves it all installed (status 32
// again); Retry, once the window is closed, removes everything. (The silent uninstall with the
// program closed is the installer cases'.)
TEST_F(packages, an_uninstaller_run_while_the_program_runs_removes_nothing)
{
    ASSERT_TRUE(prefix_made);
    const layout user = layout_of(true);
    ASSERT_FALSE(fs::exists(user.dir)) << "installed before the test";
    installs = {user};
    ASSERT_NO_FATAL_FAILURE(run_silently({SNOWFALL_INSTALLER, "/CurrentUser"}));
    const std::string uninstaller = (user.dir / "Uninstall.exe").string();
    {
        xtest::xserver x(false);
        xtest::child app({SNOWFALL_WINE_RUN, (user.dir / "snowfall.exe").string()}, x.env());
        const xtest::window_id w = x.find_window(xtest::caption, xtest::start_limit, app.pid());
        ASSERT_NE(w, 0u) << "no window; stderr: " << app.err();

        const auto in_place = wine({uninstaller, "/S", "_?=" + user.windows_dir});
        EXPECT_TRUE(in_place.finished && in_place.exited && in_place.status == 32)
            << describe(in_place);
        // As Apps & features runs it silently (its QuietUninstallString).
        const auto quiet = wine({uninstaller, "/S"});
        EXPECT_TRUE(ok(quiet)) << describe(quiet);
        EXPECT_EQ(uninstaller_copy_fault(), "");
        EXPECT_EQ(files_in(user.dir), installed_files);
        EXPECT_TRUE(fs::exists(user.shortcut));
        EXPECT_EQ(registry_values(user.key).count("DisplayName"), 1u)
            << "removed from Apps & features";

        // Interactively, where it is: past the confirmation page (Enter on its Uninstall
        // button) the box says why, and Cancel (Escape) leaves everything.
        {
            interactive_uninstall cancelled(x, {uninstaller, "_?=" + user.windows_dir});
            EXPECT_EQ(cancelled.press(uninstall_window, "Return"), "");
            EXPECT_EQ(cancelled.press(message_box, "Escape"), "");
            const auto r = cancelled.process->finish(run_limit);
            EXPECT_TRUE(r.finished && r.exited && r.status == 32) << describe(r);
            EXPECT_NE(r.err.find("L\"" + running_text + "\""), std::string::npos)
                << "the box did not say so; stderr: " << r.err;
        }
        EXPECT_EQ(files_in(user.dir), installed_files);
        EXPECT_TRUE(fs::exists(user.shortcut));
        EXPECT_EQ(registry_values(user.key).count("DisplayName"), 1u)
            << "removed from Apps & features after Cancel";

        // As Apps & features runs it: the box, the program closed, Retry (Enter), and the
        // uninstall goes on; Close (Enter) on its last page, once there, ends its copy.
        interactive_uninstall retried(x, {uninstaller});
        EXPECT_EQ(retried.press(uninstall_window, "Return"), "");
        EXPECT_NE(x.find_window(message_box, run_limit), 0u)
            << "no box; stderr: " << retried.process->err();
        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(xtest::end_limit), " graph == OK\r\n"), "");
        EXPECT_EQ(retried.press(message_box, "Return"), "");
        const auto deadline = std::chrono::steady_clock::now() + run_limit;
        while (prefix_runs("~nsu") && std::chrono::steady_clock::now() < deadline) {
            if (!fs::exists(user.dir) && x.find_window(uninstall_window, xtest::milliseconds(0))) {
                EXPECT_EQ(retried.press(uninstall_window, "Return"), "");
            }
            std::this_thread::sleep_for(xtest::milliseconds(200));
        }
        EXPECT_EQ(uninstaller_copy_fault(), "");
        const auto started = retried.process->finish(run_limit);
        EXPECT_TRUE(ok(started)) << describe(started);
    }
    ASSERT_TRUE(xtest::desktop_gone(wine_program));
    EXPECT_FALSE(fs::exists(user.dir));
    EXPECT_FALSE(fs::exists(user.shortcut));
    EXPECT_TRUE(registry_values(user.key).empty()) << "still in Apps & features";
}

// Two installs for the current user in folders of their own: the entry names the second, so
// the first one's uninstaller removes nothing, and after the next start of Windows it has left
// nothing either, not even the temporary folder it ran from.
TEST_F(packages, an_uninstaller_that_removes_nothing_leaves_nothing_behind)
{
    ASSERT_TRUE(prefix_made);
    // No blank in the folders: /D= takes the rest of the command line as it is, and Wine
    // quotes an argument that has one.
    const std::string root = "C:\\SnowfallTwice";
    const std::string first = root + "\\first", second = root + "\\second";
    ASSERT_FALSE(fs::exists(host_path(root))) << "installed before the test";
    ASSERT_NO_FATAL_FAILURE(run_silently({SNOWFALL_INSTALLER, "/CurrentUser", "/D=" + first}));
    ASSERT_NO_FATAL_FAILURE(run_silently({SNOWFALL_INSTALLER, "/CurrentUser", "/D=" + second}));
    ASSERT_EQ(files_in(host_path(first)), installed_files);
    ASSERT_EQ(files_in(host_path(second)), installed_files);
    const std::set<std::string> files_before = files_of_drive_c();

    ASSERT_NO_FATAL_FAILURE(run_silently({(host_path(first) / "Uninstall.exe").string()}));
    EXPECT_EQ(files_in(host_path(first)), installed_files);
    EXPECT_EQ(files_in(host_path(second)), installed_files);
    const auto reboot = wine({"wineboot", "-r"});
    ASSERT_TRUE(ok(reboot)) << describe(reboot);
    const std::set<std::string> files_after = files_of_drive_c();
    std::vector<std::string> left;
    std::set_difference(files_after.begin(), files_after.end(), files_before.begin(),
                        files_before.end(), std::back_inserter(left));
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";

    // The second goes with its own uninstaller; the first, which none lists, by hand.
    ASSERT_NO_FATAL_FAILURE(run_silently({(host_path(second) / "Uninstall.exe").string()}));
    EXPECT_FALSE(fs::exists(host_path(second)));
    fs::remove_all(host_path(root));
}

}  // namespace
