// `make install` and `make uninstall` as a user, as root and through sudo run them: into a
// world of the test's own (a home, a system prefix, folders a user names), from a build that
// is already there, with copies of the Makefile and the install script so that any user can
// read them.
//
// Each way of running is reached from either side: a test run as root drops to the user
// "nobody" for a user's install, and one run as a user becomes root in a user namespace of
// its own. sudo is played by SUDO_USER with a private mount of /etc/passwd that gives the sudo
// user a home in the test's world; a chown wrapper first on PATH records what the script hands
// to that user, which is also read back from the files' owners where the test runs as root.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

enum class As { User, Root, Sudo };
/// Where a root run finds the system folders (see InstallWorld::make).
enum class System { AsPrefix, Mounted };

const char* const kSudoUser = "pwsudo";
const uid_t kNobody = 65534;

bool runByRoot()
{
    return geteuid() == 0;
}

/// The sudo user's ids: a user of its own where the test runs as root; inside the user
/// namespace a plain user's test makes, the only id there is, root's (its own outside).
uid_t sudoUserId()
{
    return runByRoot() ? 4242 : 0;
}

/// What a path in the world is: a folder, a file with its bytes, or a link with its target.
using Tree = std::map<std::string, std::string>;

class InstallWorld
{
public:
    InstallWorld()
    {
        for (const char* folder : {"src/scripts", "build", "bin", "world/home"})
            fs::create_directories(scratch / folder);
        fs::copy_file(std::string(PW_SOURCE_DIR) + "/Makefile", scratch / "src/Makefile");
        fs::copy_file(std::string(PW_SOURCE_DIR) + "/scripts/install-plugin.sh", scratch / "src/scripts/install-plugin.sh");
        fs::copy_file(PW_PLUGIN_PATH, scratch / "build/Punchwright.so");
        write("bin/chown", "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' \"$last\" >> '" + (scratch / "chown.log") +
                               "'\nexec /bin/chown \"$@\"\n");
        fs::permissions(scratch / "bin/chown", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        write("passwd", pwtest::readWhole("/etc/passwd") + kSudoUser + ":x:" + std::to_string(sudoUserId()) + ":" +
                            std::to_string(sudoUserId()) + "::" + world("home") + ":/bin/sh\n");
    }

    /// A path in the world; "@" in variables stands for the world folder.
    std::string world(const std::string& name) const { return scratch / ("world/" + name); }
    std::string expand(std::string text) const
    {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
            text.replace(at, 1, scratch / "world");
        return text;
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(scratch / name, std::ios::binary) << bytes;
    }

    /// Creates what a world holds before the install: "a/b/" a folder, "a/b=text" a file.
    void prepare(const std::vector<std::string>& existing) const
    {
        for (const std::string& entry : existing) {
            const size_t equals = entry.find('=');
            if (equals == std::string::npos) {
                fs::create_directories(world(entry));
            } else {
                fs::create_directories(fs::path(world(entry.substr(0, equals))).parent_path());
                write("world/" + entry.substr(0, equals), entry.substr(equals + 1));
            }
        }
    }

    /// make TARGET in the copy of the sources, as the given user, with HOME, PATH and the
    /// build folder redirected into the world, and the given variables ("PREFIX=..." goes on
    /// make's command line, "!HOME" leaves HOME out of the environment, the others go into
    /// it). A root run that installs into the system folders finds them in the world: the
    /// world's usr-local is given as PREFIX unless the variables give one, or, with
    /// System::Mounted, is mounted on /usr/local itself for that run alone, so that make runs
    /// with no PREFIX at all. whileRunning, when given, is called with the id of make, which
    /// then leads a process group of its own, as a terminal's foreground job does.
    ToolRun make(As as, const std::string& target, const std::vector<std::string>& variables = {},
                 System system = System::AsPrefix, const std::function<void(pid_t)>& whileRunning = {}) const
    {
        std::vector<std::string> onCommandLine;
        bool folderNamed = false;
        for (const std::string& variable : variables) {
            if (variable.rfind("PREFIX=", 0) == 0)
                onCommandLine.push_back(expand(variable));
            folderNamed = folderNamed || variable.rfind("LXVST_PATH=", 0) == 0 || variable.rfind("VST_PATH=", 0) == 0;
        }
        if (as == As::Root && system == System::AsPrefix && !folderNamed && onCommandLine.empty())
            onCommandLine.push_back("PREFIX=" + world("usr-local"));
        std::vector<std::string> command = {"make", "--no-print-directory", "-C", scratch / "src", target,
                                            "BUILD=" + (scratch / "build")};
        command.insert(command.end(), onCommandLine.begin(), onCommandLine.end());
        return run(as, command, variables, system, whileRunning);
    }

    /// A command line typed at the user's shell in the folder of the sources, as make runs
    /// its recipes (/bin/sh); with As::Sudo, the shell of the user who may use sudo (played
    /// by bin/sudo), with no SUDO_USER of its own. The variables are make()'s.
    ToolRun shell(As as, const std::string& line, const std::vector<std::string>& variables = {}) const
    {
        return run(as, {"/bin/sh", "-c", "cd \"$0\" && " + line, scratch / "src"}, variables, System::AsPrefix, {},
                   as == As::Sudo);
    }

    /// Writes an executable stand-in for a tool into bin/, which comes first on PATH.
    void wrap(const std::string& tool, const std::string& script) const
    {
        write("bin/" + tool, "#!/bin/sh\n" + script);
        fs::permissions(scratch / ("bin/" + tool), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    /// Whether this machine lets the test play the given user (the namespaces it needs).
    bool canPlay(As as, std::string* why, System system = System::AsPrefix) const
    {
        std::vector<std::string> probe;
        if (as == As::Sudo || (as == As::Root && system == System::Mounted))
            probe = {"--mount", "/bin/true"};
        else if (as == As::Root && !runByRoot())
            probe = {"/bin/true"};
        else
            return true;
        if (!runByRoot())
            probe.insert(probe.begin(), "--map-root-user");
        const ToolRun run = runTool("/usr/bin/unshare", probe, scratch.path);
        *why = "this machine gives the test no private namespace: " + run.err;
        return run.status == 0;
    }

    Tree tree() const
    {
        Tree found;
        for (const auto& entry : fs::recursive_directory_iterator(scratch / "world")) {
            const std::string name = entry.path().lexically_relative(scratch / "world").string();
            if (entry.is_symlink())
                found[name] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                found[name] = "folder";
            else
                found[name] = "file " + pwtest::readWhole(entry.path().string());
        }
        return found;
    }

    /// The world's paths the chown wrapper was given, relative to the world folder.
    std::set<std::string> chowned() const
    {
        std::set<std::string> names;
        std::ifstream log(scratch / "chown.log");
        for (std::string line; std::getline(log, line);)
            names.insert(line.rfind(world(""), 0) == 0 ? line.substr(world("").size()) : line);
        return names;
    }

    ScratchFolder scratch;

private:
    /// Runs command as the given user (see make()), in an environment of its own: PATH and
    /// HOME into the world, the variables that do not go on make's command line, and the
    /// stopping signals at their defaults whatever the test's own are.
    ToolRun run(As as, std::vector<std::string> tail, const std::vector<std::string>& variables, System system,
                const std::function<void(pid_t)>& whileRunning, bool usersShell = false) const
    {
        std::vector<std::string> command;
        if (whileRunning)
            command.push_back("/usr/bin/setsid");
        if (as == As::User && runByRoot()) {
            handTo(kNobody);
            command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        } else if (as == As::Root && system == System::Mounted) {
            fs::create_directories(world("usr-local"));
            command.insert(command.end(), {"/usr/bin/unshare", "--mount"});
            if (!runByRoot())
                command.push_back("--map-root-user");
            command.insert(command.end(), {"/bin/sh", "-c", "mount --bind \"$0\" /usr/local && exec \"$@\"", world("usr-local")});
        } else if (as == As::Root && !runByRoot()) {
            command.insert(command.end(), {"/usr/bin/unshare", "--map-root-user"});
        } else if (as == As::Sudo) {
            command.insert(command.end(), {"/usr/bin/unshare", "--mount"});
            if (!runByRoot())
                command.push_back("--map-root-user");
            command.insert(command.end(), {"/bin/sh", "-c", "mount --bind \"$0\" /etc/passwd && exec \"$@\"", scratch / "passwd"});
        }
        command.insert(command.end(), {"/usr/bin/env", "--default-signal=HUP,INT,TERM", "-i",
                                       "PATH=" + (scratch / "bin") + ":/usr/local/bin:/usr/bin:/bin"});
        const bool withoutHome = std::find(variables.begin(), variables.end(), "!HOME") != variables.end();
        // Through sudo, HOME is root's; the script must find the user's home itself.
        if (!withoutHome)
            command.push_back("HOME=" + (as == As::Sudo && !usersShell ? scratch / "root-home" : world("home")));
        if (as == As::Sudo && !usersShell)
            command.push_back(std::string("SUDO_USER=") + kSudoUser);
        for (const std::string& variable : variables)
            if (variable.rfind("PREFIX=", 0) != 0 && variable != "!HOME")
                command.push_back(expand(variable));
        command.insert(command.end(), tail.begin(), tail.end());
        const std::string program = command.front();
        command.erase(command.begin());
        return runTool(program, command, scratch.path, 0, whileRunning);
    }

    /// Gives the whole scratch folder to uid, so that a user's run may write its home.
    void handTo(uid_t uid) const
    {
        lchown(scratch.path.c_str(), uid, uid);
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
            lchown(entry.path().c_str(), uid, uid);
    }
};

/// Whether this machine lets the test play the given user; a failure of the test, saying
/// why, where it does not.
bool playable(const InstallWorld& world, As as, System system = System::AsPrefix)
{
    std::string why;
    if (world.canPlay(as, &why, system))
        return true;
    ADD_FAILURE() << why;
    return false;
}

bool sameBytes(const std::string& a, const std::string& b)
{
    return pwtest::readWhole(a) == pwtest::readWhole(b) && !pwtest::readWhole(a).empty();
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The line that ends a refusal or a failure, without what make adds after it.
std::string scriptSaid(const ToolRun& run)
{
    return run.err.substr(0, run.err.find("make: ***"));
}

TEST(MakeInstall, PutsThePluginInTheHostsDefaultUserFoldersWithoutBuilding)
{
    InstallWorld world;
    const ToolRun run = world.make(As::User, "install");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string vst = world.world("home/.vst/Punchwright.so");
    const std::string lxvst = world.world("home/.lxvst/Punchwright.so");
    EXPECT_TRUE(sameBytes(vst, PW_PLUGIN_PATH));
    EXPECT_TRUE(fs::is_symlink(lxvst));
    EXPECT_EQ(fs::read_symlink(lxvst).string(), vst);
    EXPECT_EQ(run.out, "Installed " + vst + ", linked from " + lxvst +
                           ": the user folders most Linux VST 2 hosts search\n"
                           "Ardour searches no folder of a home: add " + world.world("home/.lxvst") +
                           " to its \"Linux VST Path\" (Preferences > Plugins > VST)\n"
                           "Rescan plug-ins in the host to see Punchwright.\n");
    EXPECT_EQ(world.scratch.names(), (std::vector<std::string>{"bin", "build", "passwd", "src", "world"}));
    EXPECT_EQ(std::vector<std::string>{"home"}, [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(world.world("")))
            names.push_back(entry.path().filename().string());
        return names;
    }()) << "a user's install wrote outside the home";
    std::vector<std::string> built;
    for (const auto& entry : fs::directory_iterator(world.scratch / "build"))
        built.push_back(entry.path().filename().string());
    EXPECT_EQ(built, std::vector<std::string>{"Punchwright.so"}) << "make install built or configured";

    // Again: the copy is replaced, the link kept.
    ASSERT_EQ(world.make(As::User, "install").status, 0);
    EXPECT_TRUE(sameBytes(lxvst, PW_PLUGIN_PATH));
}

TEST(MakeInstall, TakesTheFirstFolderOfLxvstPathThenVstPathSplitOnColonsOnly)
{
    struct Case
    {
        const char* what;
        As as;
        std::vector<std::string> variables; // "@" stands for the world folder
        const char* folder;                 // in the world
        const char* variable;
    };
    const Case cases[] = {
        {"LXVST_PATH before VST_PATH", As::User, {"LXVST_PATH=@/my plugins:@/second", "VST_PATH=@/vst"}, "my plugins", "LXVST_PATH"},
        {"VST_PATH with a space", As::User, {"VST_PATH=@/with space/vst:@/b"}, "with space/vst", "VST_PATH"},
        {"an empty first entry", As::User, {"LXVST_PATH=:@/after empty"}, "after empty", "LXVST_PATH"},
        // The variables win over the system folders too.
        {"LXVST_PATH as root", As::Root, {"LXVST_PATH=@/my plugins:@/second", "VST_PATH=@/vst"}, "my plugins", "LXVST_PATH"},
        {"VST_PATH as root", As::Root, {"VST_PATH=@/with space/vst:@/b"}, "with space/vst", "VST_PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        const ToolRun run = world.make(c.as, "install", c.variables);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string installed = world.world(std::string(c.folder) + "/Punchwright.so");
        EXPECT_TRUE(sameBytes(installed, PW_PLUGIN_PATH));
        EXPECT_TRUE(run.out.rfind("Installed " + installed + " (the first folder of $" + c.variable + ")\n", 0) == 0)
            << run.out;
        for (const char* untouched : {"home/.vst", "usr-local", "second", "vst", "b"})
            EXPECT_FALSE(fs::exists(world.world(untouched))) << untouched;
    }
}

TEST(MakeInstall, AsRootInstallsForEveryUserInTheSystemVstFolderAlone)
{
    // Plain `make install`, no PREFIX: the world's usr-local stands at /usr/local itself.
    InstallWorld world;
    if (!playable(world, As::Root, System::Mounted))
        return;
    world.prepare({"usr-local/lib/"});
    // Every user's host must read what root installs, whatever root's umask.
    const mode_t umaskBefore = umask(077);
    const ToolRun run = world.make(As::Root, "install", {}, System::Mounted);
    umask(umaskBefore);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string file = world.world("usr-local/lib/vst/Punchwright.so");
    EXPECT_TRUE(sameBytes(file, PW_PLUGIN_PATH));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(world.world("usr-local/lib/lxvst"))) << "a second folder a host may also search";
    const fs::perms readByAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& path : {file, world.world("usr-local/lib/vst")})
        EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all), static_cast<unsigned>(readByAll)) << path;
    EXPECT_EQ(run.out, "Installed /usr/local/lib/vst/Punchwright.so: the system folder Linux VST 2 hosts search (Ardour, "
                       "Bitwig, REAPER, Renoise, Qtractor, Carla), for every user\nRescan plug-ins in the host to see "
                       "Punchwright.\n");
    EXPECT_TRUE(fs::is_empty(world.world("home"))) << "root's install went into a home";
}

/// The plug-ins a host finds in the folders it searches (in the world): each file of that
/// name, links followed, counted as the host counts it, once per folder.
size_t pluginsFound(const InstallWorld& world, const std::vector<std::string>& folders)
{
    size_t found = 0;
    for (const std::string& folder : folders)
        if (fs::is_regular_file(world.world(folder + "/Punchwright.so")))
            ++found;
    return found;
}

/// What an earlier root install left, with its record: the plug-in in lib/lxvst, linked from
/// lib/vst, both folders made by it. Returns the plug-in's path.
std::string plantEarlierRootInstall(const InstallWorld& world)
{
    const std::string file = world.world("usr-local/lib/lxvst/Punchwright.so");
    world.prepare({"usr-local/lib/lxvst/Punchwright.so=an earlier build", "usr-local/lib/vst/"});
    fs::create_symlink(file, world.world("usr-local/lib/vst/Punchwright.so"));
    const std::string sum = runTool("/usr/bin/sha256sum", {file}, world.scratch.path).out.substr(0, 64);
    world.write("world/usr-local/lib/lxvst/.Punchwright.so.installed",
                "file " + sum + " " + file + "\nlink " + world.world("usr-local/lib/vst/Punchwright.so") + "\nfolder " +
                    world.world("usr-local/lib/lxvst") + "\nfolder " + world.world("usr-local/lib/vst") + "\n");
    return file;
}

TEST(MakeInstall, EachHostFindsThePluginOnceInTheFoldersItSearches)
{
    // The folders of /usr/local each host searches by default; Ardour's also lists the
    // same folders under /usr, where no install goes. A user's install is searched in the
    // user folders, and by Ardour once the folder the install names is added to its path.
    const std::vector<std::string> ardour = {"usr-local/lib64/lxvst", "usr-local/lib/lxvst", "usr-local/lib64/linux_vst",
                                             "usr-local/lib/linux_vst", "usr-local/lib/vst"};
    const std::vector<std::string> others = {"home/.vst", "usr-local/lib/vst"};
    std::vector<std::string> ardourWithHome = ardour;
    ardourWithHome.push_back("home/.lxvst");

    struct Case
    {
        const char* what;
        As as;
        bool earlierRootInstall; // the layout of an earlier root install: lib/lxvst, linked from lib/vst
    };
    for (const Case& c : {Case{"root", As::Root, false}, Case{"root over an earlier root install", As::Root, true},
                          Case{"a user", As::User, false}}) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        world.prepare({"usr-local/lib/"});
        const Tree before = world.tree();
        const std::string oldFile = world.world("usr-local/lib/lxvst/Punchwright.so");
        if (c.earlierRootInstall) {
            plantEarlierRootInstall(world);
            EXPECT_EQ(pluginsFound(world, ardour), 2u) << "the conflict an earlier install leaves";
        }
        const ToolRun run = world.make(c.as, "install");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(pluginsFound(world, c.as == As::Root ? ardour : ardourWithHome), 1u) << "Ardour";
        EXPECT_EQ(pluginsFound(world, others), 1u) << "Bitwig, REAPER, Renoise, Qtractor, Carla";
        if (c.earlierRootInstall) {
            EXPECT_TRUE(run.out.rfind("Removed " + oldFile + "\nRemoved " + world.world("usr-local/lib/vst/Punchwright.so") +
                                          "\nRemoved " + world.world("usr-local/lib/lxvst") + "/\n",
                                      0) == 0)
                << run.out;
            EXPECT_FALSE(fs::exists(world.world("usr-local/lib/lxvst")));
        }
        // What is left goes whole with the uninstall.
        const ToolRun removed = world.make(c.as, "uninstall");
        ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
        EXPECT_EQ(world.tree(), before);
    }

    // An earlier root install that a new one never replaced still goes with the uninstall.
    InstallWorld world;
    if (!playable(world, As::Root))
        return;
    world.prepare({"usr-local/lib/"});
    const Tree before = world.tree();
    const std::string oldFile = plantEarlierRootInstall(world);
    const ToolRun removed = world.make(As::Root, "uninstall");
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_TRUE(removed.out.find("Removed " + oldFile + "\n") != std::string::npos) << removed.out;
    EXPECT_EQ(world.tree(), before);
}

TEST(MakeInstall, UninstallRemovesExactlyWhatInstallPutThere)
{
    // Each world is read whole before the install and again after the uninstall: the two
    // must be the same, folders that were there before (empty or not) included.
    struct Case
    {
        const char* what;
        As as;
        std::vector<std::string> variables;
        std::vector<std::string> existing; // "a/b/" a folder, "a/b=text" a file, in the world
        const char* file;                  // where the plug-in goes, in the world
        const char* link;                  // where its link goes, or ""
        int installs;
    };
    const Case cases[] = {
        {"a user, an empty home", As::User, {}, {}, "home/.vst/Punchwright.so", "home/.lxvst/Punchwright.so", 1},
        {"a user whose ~/.vst holds another plug-in", As::User, {}, {"home/.vst/Other.so=other"},
         "home/.vst/Punchwright.so", "home/.lxvst/Punchwright.so", 1},
        {"a user's LXVST_PATH three folders deep", As::User, {"LXVST_PATH=@/deep/new/plug ins"}, {},
         "deep/new/plug ins/Punchwright.so", "", 1},
        {"root, the prefix's lib there", As::Root, {}, {"usr-local/lib/"}, "usr-local/lib/vst/Punchwright.so", "", 1},
        {"root, no prefix at all", As::Root, {}, {}, "usr-local/lib/vst/Punchwright.so", "", 1},
        {"root, an empty lxvst and a vst with another plug-in there", As::Root, {},
         {"usr-local/lib/lxvst/", "usr-local/lib/vst/Other.so=other"}, "usr-local/lib/vst/Punchwright.so", "", 1},
        {"root, installed twice", As::Root, {}, {"usr-local/"}, "usr-local/lib/vst/Punchwright.so", "", 2},
        {"root, VST_PATH an existing folder", As::Root, {"VST_PATH=@/opt/vst"}, {"opt/vst/"}, "opt/vst/Punchwright.so",
         "", 1},
        {"sudo, an empty home", As::Sudo, {}, {}, "home/.vst/Punchwright.so", "home/.lxvst/Punchwright.so", 2},
        {"sudo, LXVST_PATH a system folder", As::Sudo, {"LXVST_PATH=@/system/lxvst"}, {"system/lxvst/Other.so=other"},
         "system/lxvst/Punchwright.so", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        world.prepare(c.existing);
        const Tree before = world.tree();
        for (int i = 0; i < c.installs; ++i) {
            const ToolRun run = world.make(c.as, "install", c.variables);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
        }
        const std::string file = world.world(c.file);
        EXPECT_TRUE(sameBytes(file, PW_PLUGIN_PATH));
        if (*c.link != 0) {
            EXPECT_EQ(fs::read_symlink(world.world(c.link)).string(), file);
        }

        const ToolRun run = world.make(c.as, "uninstall", c.variables);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(run.out.find("Removed " + file + "\n") != std::string::npos) << run.out;
        EXPECT_TRUE(endsWith(run.out, "Uninstalled Punchwright.\n")) << run.out;
        EXPECT_EQ(world.tree(), before);

        // Nothing left to remove: said, and a failure.
        const ToolRun again = world.make(c.as, "uninstall", c.variables);
        EXPECT_NE(again.status, 0);
        EXPECT_TRUE(again.err.rfind("uninstall: nothing installed in " + fs::path(file).parent_path().string(), 0) == 0)
            << again.err;
        EXPECT_EQ(world.tree(), before);
    }
}

TEST(MakeInstall, UninstallKeepsWhatChangedSinceTheInstall)
{
    // After a user's install into ~/.vst with its link in ~/.lxvst, something else comes along;
    // uninstall removes the rest and keeps that, saying so.
    struct Case
    {
        const char* what;
        std::vector<std::string> after;    // made after the install: "a/b/" a folder, "a/b=text" a file
        const char* relink;                // the link pointed here instead, or ""
        std::vector<std::string> recorded; // lines added to the record; "SUM" the SHA-256 of @/elsewhere.so
        std::vector<std::string> kept;     // left in the home
        const char* said;                  // a line of the uninstall's, "@" the world folder
        const char* left;                  // what the record names that is left, "@" the world folder;
                                           // "" where the uninstall is whole
    };
    // Where a file or link the record names is left, the record stays with it (and the
    // folders it names), and the uninstall fails naming it.
    const std::vector<std::string> recordKept = {".lxvst", ".vst", ".vst/.Punchwright.so.installed"};
    auto with = [](std::vector<std::string> names, const std::string& name) {
        names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    };
    const Case cases[] = {
        {"the plug-in replaced", {"home/.vst/Punchwright.so=another build"}, "", {},
         with(recordKept, ".vst/Punchwright.so"),
         "Kept @/home/.vst/Punchwright.so: it is no longer the file make install put there\n",
         "@/home/.vst/Punchwright.so"},
        {"the link pointed elsewhere", {"elsewhere.so=x"}, "@/elsewhere.so", {}, with(recordKept, ".lxvst/Punchwright.so"),
         "Kept @/home/.lxvst/Punchwright.so: it is no longer the link make install put there\n",
         "@/home/.lxvst/Punchwright.so"},
        {"a file put in a folder install made", {"home/.lxvst/Other.so=other"}, "", {}, {".lxvst", ".lxvst/Other.so"},
         "Kept @/home/.lxvst/: it holds files make install did not put there\n", ""},
        // A record edited or damaged: what it names outside install's places stays, even a
        // file with the right sum.
        {"a record naming a file elsewhere", {"elsewhere.so=x"}, "", {"file SUM @/elsewhere.so"}, recordKept,
         "Kept @/elsewhere.so: make install puts no plug-in there\n", "@/elsewhere.so"},
        {"a record naming a link elsewhere", {"elsewhere.so=x"}, "", {"link @/elsewhere.so"}, recordKept,
         "Kept @/elsewhere.so: make install puts no link there\n", "@/elsewhere.so"},
        {"a record naming an empty folder elsewhere", {"empty/"}, "", {"folder @/empty"}, {},
         "Kept @/empty/: make install makes no folder there\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        ASSERT_EQ(world.make(As::User, "install").status, 0);
        world.prepare(c.after);
        const Tree before = world.tree();
        std::string sum;
        if (fs::exists(world.world("elsewhere.so")))
            sum = runTool("/usr/bin/sha256sum", {world.world("elsewhere.so")}, world.scratch.path).out.substr(0, 64);
        for (std::string line : c.recorded) {
            if (const size_t at = line.find("SUM"); at != std::string::npos)
                line.replace(at, 3, sum);
            std::ofstream(world.world("home/.vst/.Punchwright.so.installed"), std::ios::app)
                << world.expand(line) << "\n";
        }
        if (*c.relink != 0) {
            fs::remove(world.world("home/.lxvst/Punchwright.so"));
            fs::create_symlink(world.expand(c.relink), world.world("home/.lxvst/Punchwright.so"));
        }
        const ToolRun run = world.make(As::User, "uninstall");
        if (*c.left == 0) {
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_TRUE(endsWith(run.out, "Uninstalled Punchwright.\n")) << run.out;
        } else {
            EXPECT_NE(run.status, 0) << run.out << run.err;
            EXPECT_EQ(scriptSaid(run), world.expand(std::string("uninstall: Punchwright is not wholly uninstalled: ") +
                                                    c.left + " is still there, as said above, so the install record "
                                                    "@/home/.vst/.Punchwright.so.installed is kept; once it is gone, "
                                                    "make uninstall removes the record and the folders make install "
                                                    "made\n"));
            EXPECT_EQ(run.out.find("Uninstalled"), std::string::npos) << run.out;
        }
        EXPECT_TRUE(run.out.find(world.expand(c.said)) != std::string::npos) << run.out;
        std::vector<std::string> left;
        for (const auto& [name, what] : world.tree())
            if (name.rfind("home/", 0) == 0)
                left.push_back(name.substr(5));
        EXPECT_EQ(left, c.kept);
        // Nothing outside the home changes.
        const Tree after = world.tree();
        for (const auto& [name, what] : before) {
            if (name.rfind("home/", 0) != 0) {
                EXPECT_EQ(after.count(name) != 0 ? after.at(name) : "(gone)", what) << name;
            }
        }
    }
}

TEST(MakeInstall, UninstallLeavesAPluginItHasNoRecordOf)
{
    // A plug-in copied by hand (or by an install that kept no record) is not install's to remove.
    InstallWorld world;
    world.prepare({"home/.vst/Punchwright.so=by hand"});
    const Tree before = world.tree();
    const ToolRun run = world.make(As::User, "uninstall");
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.rfind("uninstall: " + world.world("home/.vst/Punchwright.so") +
                                  " has no install record beside it (it was put there by hand or by an older make "
                                  "install): remove it by hand\n",
                              0) == 0)
        << run.err;
    EXPECT_EQ(world.tree(), before);
}

TEST(MakeInstall, KeepsAFileItDidNotPutThereAndSaysWhy)
{
    // A file where the plug-in or its link goes that install did not put there is the
    // user's: the install stops before it changes anything, and says which file and why.
    struct Case
    {
        const char* what;
        As as;
        std::vector<std::string> variables;
        std::vector<std::string> existing; // "a/b/" a folder, "a/b=text" a file, in the world
        const char* linkAt;                // a link to @/elsewhere.so made here, or ""
        const char* kept;                  // in the world
        const char* why;
    };
    const Case cases[] = {
        {"a user's own file in ~/.lxvst", As::User, {}, {"home/.lxvst/Punchwright.so=my own build"}, "",
         "home/.lxvst/Punchwright.so", "make install did not put it there"},
        {"a user's own link in ~/.lxvst", As::User, {}, {"elsewhere.so=x", "home/.lxvst/"},
         "home/.lxvst/Punchwright.so", "home/.lxvst/Punchwright.so", "make install did not put it there"},
        {"a user's own file in ~/.vst", As::User, {}, {"home/.vst/Punchwright.so=by hand"}, "",
         "home/.vst/Punchwright.so", "make install did not put it there (no install record beside it names it)"},
        {"a user's own link in ~/.vst", As::User, {}, {"elsewhere.so=x", "home/.vst/"}, "home/.vst/Punchwright.so",
         "home/.vst/Punchwright.so", "make install did not put this link there"},
        {"a file in the folder LXVST_PATH names", As::User, {"LXVST_PATH=@/mine"}, {"mine/Punchwright.so=by hand"}, "",
         "mine/Punchwright.so", "make install did not put it there (no install record beside it names it)"},
        {"a folder of the plug-in's name", As::User, {}, {"home/.vst/Punchwright.so/"}, "", "home/.vst/Punchwright.so",
         "it is not a file"},
        {"root, a file in the system folder", As::Root, {}, {"usr-local/lib/vst/Punchwright.so=by hand"}, "",
         "usr-local/lib/vst/Punchwright.so", "make install did not put it there (no install record beside it names it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        world.prepare(c.existing);
        if (*c.linkAt != 0)
            fs::create_symlink(world.world("elsewhere.so"), world.world(c.linkAt));
        const Tree before = world.tree();
        const ToolRun run = world.make(c.as, "install", c.variables);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, run.err.find("make: ***")), "install: kept " + world.world(c.kept) + ": " + c.why +
                                                                     "; move it away, then run make install again\n");
        EXPECT_EQ(world.tree(), before);
    }

    // The plug-in install put there, changed since: kept too.
    InstallWorld world;
    ASSERT_EQ(world.make(As::User, "install").status, 0);
    world.prepare({"home/.vst/Punchwright.so=rebuilt by hand"});
    const Tree before = world.tree();
    const ToolRun run = world.make(As::User, "install");
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.rfind("install: kept " + world.world("home/.vst/Punchwright.so") +
                                  ": it is no longer the file make install put there; move it away, then run make "
                                  "install again\n",
                              0) == 0)
        << run.err;
    EXPECT_EQ(world.tree(), before);

    // The very plug-in, copied there by hand: nothing of the user's is lost in taking it over.
    InstallWorld same;
    same.prepare({"home/.vst/"});
    fs::copy_file(PW_PLUGIN_PATH, same.world("home/.vst/Punchwright.so"));
    const ToolRun taken = same.make(As::User, "install");
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_TRUE(fs::exists(same.world("home/.vst/.Punchwright.so.installed")));
}

TEST(MakeInstall, NamesWhatFailedAndWhere)
{
    // A folder the user may not write: the failure says what could not be done, where and
    // why, in one line of its own, whichever step met it.
    struct Case
    {
        const char* what;
        const char* variable;
        const char* said; // "@" the world folder
    };
    const Case cases[] = {
        {"the folder itself", "LXVST_PATH=@/locked", "install: cannot put Punchwright.so into '@/locked': Permission denied\n"},
        {"a folder to make inside it", "LXVST_PATH=@/locked/new/deeper",
         "install: cannot make the folder '@/locked/new/deeper': Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        world.prepare({"locked/"});
        fs::permissions(world.world("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const ToolRun run = world.make(As::User, "install", {c.variable});
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.err.substr(0, run.err.find("make: ***")), world.expand(c.said));
        EXPECT_TRUE(fs::is_empty(world.world("locked")));
        fs::permissions(world.world("locked"), fs::perms::owner_all);
    }
}

TEST(MakeInstall, ThroughSudoHandsTheUserOnlyWhatItMadeInTheHome)
{
    // What the sudo user is given, in the world; everything else stays root's, above all a
    // folder that was there before and anything outside the home.
    struct Case
    {
        const char* what;
        std::vector<std::string> variables;
        std::vector<std::string> existing;
        std::set<std::string> given;
    };
    const Case cases[] = {
        {"the default folders, made",
         {},
         {},
         {"home/.vst", "home/.lxvst", "home/.vst/Punchwright.so", "home/.lxvst/Punchwright.so",
          "home/.vst/.Punchwright.so.installed"}},
        {"the default folders, ~/.vst there",
         {},
         {"home/.vst/"},
         {"home/.lxvst", "home/.vst/Punchwright.so", "home/.lxvst/Punchwright.so", "home/.vst/.Punchwright.so.installed"}},
        {"LXVST_PATH a system folder that is there", {"LXVST_PATH=@/system/lxvst"}, {"system/lxvst/"}, {}},
        {"LXVST_PATH a system folder it makes", {"LXVST_PATH=@/system/new/lxvst"}, {"system/"}, {}},
        {"LXVST_PATH a folder it makes in the home",
         {"LXVST_PATH=@/home/plugins/lxvst"},
         {},
         {"home/plugins", "home/plugins/lxvst", "home/plugins/lxvst/Punchwright.so",
          "home/plugins/lxvst/.Punchwright.so.installed"}},
        {"LXVST_PATH through a link in the home to a system folder",
         {"LXVST_PATH=@/home/out/new"},
         {"system/"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, As::Sudo))
            continue;
        world.prepare(c.existing);
        if (std::string(c.what).find("through a link") != std::string::npos)
            fs::create_directory_symlink(world.world("system"), world.world("home/out"));
        const ToolRun run = world.make(As::Sudo, "install", c.variables);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(world.chowned(), c.given);
        // Where the test runs as root the owners are real ones, and are read back.
        if (runByRoot()) {
            for (const auto& [name, what] : world.tree()) {
                struct stat info{};
                ASSERT_EQ(lstat(world.world(name).c_str(), &info), 0);
                EXPECT_EQ(info.st_uid, c.given.count(name) != 0 ? sudoUserId() : 0u) << name;
            }
        }
    }
}


// ---------------------------------------------------------------------------------------------
// What make install and uninstall say of PREFIX, of the folder it names, and of a copy an
// earlier install left that hosts find beside the new one.

// A root install says what is true of the folder it went into: hosts search /usr/local/lib/vst
// by default, and a folder under another PREFIX only once they are told of it.
TEST(MakeInstall, SaysWhetherHostsSearchTheFolderItInstalledInto)
{
    const std::string searched = ": the system folder Linux VST 2 hosts search (Ardour, Bitwig, REAPER, Renoise, "
                                 "Qtractor, Carla), for every user\n";
    struct Case
    {
        const char* what;
        System system;
        std::vector<std::string> variables;
        const char* file; // as said, "@" the world folder
        std::string said; // after the file's name
    };
    const Case cases[] = {
        {"no PREFIX", System::Mounted, {}, "/usr/local/lib/vst/Punchwright.so", searched},
        {"PREFIX /usr/local named", System::Mounted, {"PREFIX=/usr/local"}, "/usr/local/lib/vst/Punchwright.so",
         searched},
        {"PREFIX a folder of its own", System::AsPrefix, {"PREFIX=@/opt/pw"}, "@/opt/pw/lib/vst/Punchwright.so",
         " for every user, in a folder Linux VST 2 hosts search only when told to: add @/opt/pw/lib/vst to each "
         "host's plug-in folders (in Ardour, its \"Linux VST Path\": Preferences > Plugins > VST)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, As::Root, c.system))
            continue;
        world.prepare({"usr-local/"});
        const ToolRun run = world.make(As::Root, "install", c.variables, c.system);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, world.expand(std::string("Installed ") + c.file + c.said) +
                               "Rescan plug-ins in the host to see Punchwright.\n");
        EXPECT_EQ(run.err, "");
    }
}

// PREFIX names the system folders of a root install; where make would not use it (a user's
// install, one through sudo, or a folder LXVST_PATH or VST_PATH names), it is refused by
// install and uninstall alike, before anything changes, with what to do instead.
TEST(MakeInstall, RefusesAPrefixItWouldNotUse)
{
    struct Case
    {
        const char* what;
        As as;
        std::vector<std::string> variables; // besides PREFIX
        const char* why;                    // after "install: " or "uninstall: ", "@" the world folder
    };
    const Case cases[] = {
        {"a user", As::User, {},
         "PREFIX applies only where root itself runs make %, for every user; as a user it works in @/home/.vst: "
         "give no PREFIX, or run make as root itself"},
        {"through sudo", As::Sudo, {},
         "PREFIX applies only where root itself runs make %, for every user; through sudo it works in pwsudo's "
         "@/home/.vst: give no PREFIX, or run make as root itself: sudo env -u SUDO_USER make % PREFIX=@/opt/pw"},
        {"root, LXVST_PATH set", As::Root, {"LXVST_PATH=@/mine"},
         "PREFIX does not apply where $LXVST_PATH names the folder (@/mine): give make % one or the other"},
        {"a user, VST_PATH set", As::User, {"VST_PATH=@/mine"},
         "PREFIX does not apply where $VST_PATH names the folder (@/mine): give make % one or the other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        std::vector<std::string> withPrefix = c.variables;
        withPrefix.push_back("PREFIX=@/opt/pw");
        for (const char* target : {"install", "uninstall"}) {
            SCOPED_TRACE(target);
            if (std::string(target) == "uninstall") {
                const ToolRun installed = world.make(c.as, "install", c.variables);
                ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
            }
            const Tree before = world.tree();
            const ToolRun run = world.make(c.as, target, withPrefix);
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(run.out, "");
            std::string why = world.expand(c.why);
            for (size_t at = why.find('%'); at != std::string::npos; at = why.find('%', at))
                why.replace(at, 1, target);
            EXPECT_EQ(run.err.substr(0, run.err.find("make: ***")), std::string(target) + ": " + why + "\n");
            EXPECT_EQ(world.tree(), before);
        }
        // Without the PREFIX the same uninstall removes what the install put there.
        const ToolRun removed = world.make(c.as, "uninstall", c.variables);
        EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
        EXPECT_TRUE(endsWith(removed.out, "Uninstalled Punchwright.\n")) << removed.out;
    }
}

// An uninstall given another PREFIX than its install finds nothing, and says that PREFIX,
// like LXVST_PATH and VST_PATH, must be the install's.
TEST(MakeInstall, AnUninstallThatFindsNothingAsRootNamesPrefix)
{
    InstallWorld world;
    if (!playable(world, As::Root))
        return;
    world.prepare({"usr-local/lib/"});
    ASSERT_EQ(world.make(As::Root, "install").status, 0);
    const Tree before = world.tree();
    const ToolRun run = world.make(As::Root, "uninstall", {"PREFIX=@/elsewhere"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find("make: ***")),
              "uninstall: nothing installed in " + world.world("elsewhere/lib/vst") +
                  "; give make uninstall the PREFIX, LXVST_PATH or VST_PATH make install had\n");
    EXPECT_EQ(world.tree(), before);
}

// A copy in lib/lxvst that install keeps (the one an earlier install put there, changed since,
// or one copied there by hand) stays beside the new file in lib/vst: the install succeeds and
// warns that hosts searching both folders find two copies, and what to do.
TEST(MakeInstall, WarnsOfACopyItKeepsWhereHostsFindItTwice)
{
    const std::vector<std::string> ardour = {"usr-local/lib64/lxvst", "usr-local/lib/lxvst", "usr-local/lib64/linux_vst",
                                             "usr-local/lib/linux_vst", "usr-local/lib/vst"};
    struct Case
    {
        const char* what;
        bool recorded; // an earlier root install's, with its record and link
        const char* said; // on standard output, "@" the world folder, or ""
    };
    const Case cases[] = {
        {"an earlier root install's copy, changed since", true,
         "Kept @/usr-local/lib/lxvst/Punchwright.so: it is no longer the file make install put there\n"},
        {"a copy put there by hand", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, As::Root))
            continue;
        world.prepare({"usr-local/lib/"});
        if (c.recorded)
            plantEarlierRootInstall(world);
        world.prepare({"usr-local/lib/lxvst/Punchwright.so=changed since"});
        const ToolRun run = world.make(As::Root, "install");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(sameBytes(world.world("usr-local/lib/vst/Punchwright.so"), PW_PLUGIN_PATH));
        EXPECT_EQ(pwtest::readWhole(world.world("usr-local/lib/lxvst/Punchwright.so")), "changed since");
        EXPECT_EQ(pluginsFound(world, ardour), 2u) << "what the warning is about";
        EXPECT_TRUE(run.out.find(world.expand(c.said)) != std::string::npos) << run.out;
        EXPECT_EQ(run.err, world.expand("install: warning: @/usr-local/lib/lxvst/Punchwright.so is kept, and a host that "
                                        "searches both @/usr-local/lib/lxvst and @/usr-local/lib/vst (Ardour does, under "
                                        "/usr/local and /usr) finds Punchwright twice and reports a \"VST-ID conflict\": "
                                        "remove @/usr-local/lib/lxvst/Punchwright.so, or move it out of the folders hosts "
                                        "search\n"));
        // The earlier install's record stays while its copy does: the uninstall removes the
        // new plug-in, and is not whole while hosts still find the old copy.
        EXPECT_EQ(fs::exists(world.world("usr-local/lib/lxvst/.Punchwright.so.installed")), c.recorded);
        const ToolRun removed = world.make(As::Root, "uninstall");
        EXPECT_FALSE(fs::exists(world.world("usr-local/lib/vst/Punchwright.so")));
        if (c.recorded) {
            EXPECT_NE(removed.status, 0);
            EXPECT_EQ(scriptSaid(removed),
                      world.expand("uninstall: Punchwright is not wholly uninstalled: @/usr-local/lib/lxvst/Punchwright.so "
                                   "is still there, as said above, so the install record "
                                   "@/usr-local/lib/lxvst/.Punchwright.so.installed is kept; once it is gone, make "
                                   "uninstall removes the record and the folders make install made\n"));
        } else {
            EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// What the install needs of its caller, what a failed or stopped install leaves, and the
// advice it gives, run as it is printed.

/// What changed from one tree to another, a line a path (the plug-in's bytes left out), or
/// nothing.
std::string changes(const Tree& before, const Tree& after)
{
    const auto kind = [](const std::string& what) { return what.substr(0, what.find(' ')); };
    std::string said;
    for (const auto& [name, what] : after) {
        if (before.count(name) == 0)
            said += "made " + name + " (" + kind(what) + ")\n";
        else if (before.at(name) != what)
            said += "changed " + name + "\n";
    }
    for (const auto& [name, what] : before)
        if (after.count(name) == 0)
            said += "removed " + name + " (" + kind(what) + ")\n";
    return said;
}

// Through sudo a PREFIX is refused with a command that installs (or uninstalls) for every
// user under it; typed as printed, in the folder of the sources, by the user who may use
// sudo, it does so. sudo is played as Debian sets it up (env_reset, secure_path): the command
// runs as root in an environment of sudo's own, SUDO_USER naming the user who typed it.
TEST(MakeInstall, TheSudoAdviceForAPrefixWorksAsPrinted)
{
    const std::string advised = "or run make as root itself: ";
    for (const char* prefix : {"@/opt/pw", "@/opt/it's my pw"}) {
        SCOPED_TRACE(prefix);
        InstallWorld world;
        if (!playable(world, As::Sudo))
            continue;
        world.wrap("sudo", "exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME='" +
                               (world.scratch / "root-home") + "' LOGNAME=root USER=root SUDO_USER=" + kSudoUser +
                               " SUDO_UID=" + std::to_string(sudoUserId()) + " SUDO_GID=" + std::to_string(sudoUserId()) +
                               " SUDO_COMMAND=\"$*\" \"$@\"\n");
        // The advice names no build folder: the build is where the Makefile looks by default.
        fs::create_directory_symlink(world.scratch / "build", world.scratch / "src/build");
        world.prepare({"opt/"});
        const Tree before = world.tree();
        const std::string folder = world.expand(prefix) + "/lib/vst";
        for (const char* target : {"install", "uninstall"}) {
            SCOPED_TRACE(target);
            const ToolRun refused = world.make(As::Sudo, target, {std::string("PREFIX=") + prefix});
            EXPECT_NE(refused.status, 0);
            const std::string said = scriptSaid(refused);
            const size_t at = said.find(advised);
            ASSERT_NE(at, std::string::npos) << said;
            const std::string advice = said.substr(at + advised.size(), said.size() - at - advised.size() - 1);
            const ToolRun taken = world.shell(As::Sudo, advice);
            ASSERT_EQ(taken.status, 0) << advice << "\n" << taken.out << taken.err;
            if (std::string(target) == "install") {
                EXPECT_TRUE(sameBytes(folder + "/Punchwright.so", PW_PLUGIN_PATH));
                EXPECT_TRUE(taken.out.rfind("Installed " + folder + "/Punchwright.so for every user, in a folder", 0) == 0)
                    << taken.out;
                EXPECT_TRUE(fs::is_empty(world.world("home"))) << "installed for the sudo user instead";
                if (runByRoot()) {
                    struct stat info{};
                    ASSERT_EQ(stat((folder + "/Punchwright.so").c_str(), &info), 0);
                    EXPECT_EQ(info.st_uid, 0u) << "a file for every user is root's";
                }
            } else {
                EXPECT_TRUE(endsWith(taken.out, "Uninstalled Punchwright.\n")) << taken.out;
                EXPECT_EQ(changes(before, world.tree()), "");
            }
        }
    }
}

// Where the install goes into no home (root itself, with or without PREFIX; a folder named
// in LXVST_PATH or VST_PATH; through sudo, whose home is the sudo user's), it needs no HOME;
// where it must find the user's home by HOME and has none, it says so in a line of its own.
TEST(MakeInstall, NeedsHomeOnlyWhereItInstallsIntoTheHomeItNames)
{
    struct Case
    {
        const char* what;
        As as;
        System system;
        std::vector<std::string> variables; // besides the missing HOME
        const char* file;                   // where the plug-in goes, in the world; "" when refused
    };
    const Case cases[] = {
        {"root with PREFIX", As::Root, System::AsPrefix, {}, "usr-local/lib/vst/Punchwright.so"},
        {"root, no PREFIX", As::Root, System::Mounted, {}, "usr-local/lib/vst/Punchwright.so"},
        {"root with LXVST_PATH", As::Root, System::AsPrefix, {"LXVST_PATH=@/mine"}, "mine/Punchwright.so"},
        {"root with VST_PATH", As::Root, System::AsPrefix, {"VST_PATH=@/mine"}, "mine/Punchwright.so"},
        {"a user with LXVST_PATH", As::User, System::AsPrefix, {"LXVST_PATH=@/mine"}, "mine/Punchwright.so"},
        {"through sudo", As::Sudo, System::AsPrefix, {}, "home/.vst/Punchwright.so"},
        {"a user", As::User, System::AsPrefix, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        if (!playable(world, c.as, c.system))
            continue;
        std::vector<std::string> variables = c.variables;
        variables.push_back("!HOME");
        if (c.system == System::Mounted)
            world.prepare({"usr-local/"});
        const Tree before = world.tree();
        for (const char* target : {"install", "uninstall"}) {
            SCOPED_TRACE(target);
            const ToolRun run = world.make(c.as, target, variables, c.system);
            if (*c.file == 0) {
                EXPECT_NE(run.status, 0);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(scriptSaid(run),
                          std::string(target) +
                              ": HOME is not set, so the user's plug-in folder ~/.vst cannot be found: set HOME to "
                              "your home folder, or " +
                              (std::string(target) == "install" ? "name the folder in LXVST_PATH\n"
                                                                : "give the LXVST_PATH or VST_PATH make install had\n"));
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            if (std::string(target) == "install") {
                EXPECT_TRUE(sameBytes(world.world(c.file), PW_PLUGIN_PATH));
            }
        }
        EXPECT_EQ(changes(before, world.tree()), "");
    }
}

// A failed install leaves nothing it made: a file (or a link to no folder) where a folder must
// go is named before anything is made, and a step that fails later (a full disk, a link that
// cannot be made) takes back the folders, the plug-in and the temporary files made before it.
TEST(MakeInstall, AFailedInstallLeavesNothingItMade)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> variables;
        std::vector<std::string> existing; // "a/b/" a folder, "a/b=text" a file, in the world
        const char* linkAt;                // a link to @/nowhere made here, or ""
        const char* tool;                  // a tool that fails, with the line it gives, or ""
        const char* said;                  // "@" the world folder
    };
    const Case cases[] = {
        {"a file at ~/.lxvst", {}, {"home/.lxvst=notes"}, "", "",
         "install: a file stands at '@/home/.lxvst', where a folder must go; move it away, then run make install again\n"},
        {"a file at ~/.vst", {}, {"home/.vst=notes"}, "", "",
         "install: a file stands at '@/home/.vst', where a folder must go; move it away, then run make install again\n"},
        {"a file on the way to LXVST_PATH's folder", {"LXVST_PATH=@/plugins/vst/deep"}, {"plugins=notes"}, "", "",
         "install: a file stands at '@/plugins', where a folder on the way to '@/plugins/vst/deep' must go; move it "
         "away, then run make install again\n"},
        {"a link to no folder at ~/.lxvst", {}, {"home/"}, "home/.lxvst", "",
         "install: a link that leads to no folder stands at '@/home/.lxvst', where a folder must go; move it away, "
         "then run make install again\n"},
        {"the copy fails", {}, {}, "", "cp",
         "install: cannot put Punchwright.so into '@/home/.vst': No space left on device\n"},
        {"the link fails", {}, {}, "", "ln",
         "install: cannot link '@/home/.lxvst/Punchwright.so' to '@/home/.vst/Punchwright.so': No space left on "
         "device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        InstallWorld world;
        world.prepare(c.existing);
        if (*c.linkAt != 0)
            fs::create_symlink(world.world("nowhere"), world.world(c.linkAt));
        if (*c.tool != 0) {
            // It fails once it has made its file, as a full disk fails a copy.
            world.wrap(c.tool, std::string("/bin/") + c.tool + " \"$@\" || exit\n" +
                                   "for a; do last=$a; done\necho \"" + c.tool + ": '$last': No space left on device\" >&2\nexit 1\n");
        }
        const Tree before = world.tree();
        const ToolRun run = world.make(As::User, "install", c.variables);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(scriptSaid(run), world.expand(c.said));
        EXPECT_EQ(changes(before, world.tree()), "");
    }
}

// INT, TERM or HUP during the copy, sent to make's process group as a terminal sends them,
// take back what the install made, its temporary file beside the plug-in above all, and the
// install then ends by that signal, as make reports.
TEST(MakeInstall, AStopDuringTheCopyLeavesNothingAndEndsByTheSignal)
{
    struct Case
    {
        int signal;
        const char* reported; // make's name for the signal that ended the install
    };
    for (const Case& c : {Case{SIGINT, "Interrupt"}, Case{SIGTERM, "Terminated"}, Case{SIGHUP, "Hangup"}}) {
        SCOPED_TRACE(c.reported);
        InstallWorld world;
        // The copy is made, then waits to be stopped.
        const std::string copied = world.scratch / "copied";
        world.wrap("cp", "/bin/cp \"$@\" || exit\n: > '" + copied + "'\nexec sleep 120\n");
        const Tree before = world.tree();
        bool sent = false;
        const ToolRun run = world.make(As::User, "install", {}, System::AsPrefix, [&](pid_t make) {
            if (!sent && fs::exists(copied)) {
                // The temporary copy stands beside the plug-in's place while the signal goes.
                size_t temporary = 0;
                for (const auto& entry : fs::directory_iterator(world.world("home/.vst")))
                    temporary += entry.path().filename().string().rfind(".Punchwright.so.install-", 0) == 0 ? 1 : 0;
                EXPECT_EQ(temporary, 1u);
                kill(-make, c.signal);
                sent = true;
            }
        });
        ASSERT_TRUE(sent) << run.out << run.err;
        EXPECT_EQ(run.signal, c.signal) << "status " << run.status << ", " << run.err;
        EXPECT_NE(run.err.find(std::string("install] ") + c.reported + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(changes(before, world.tree()), "");
    }
}

// A relative PREFIX is taken from the folder make runs in, and named whole: in the folder
// hosts are told to add, in the record, and so to the uninstall.
TEST(MakeInstall, ARelativePrefixIsNamedWhole)
{
    InstallWorld world;
    if (!playable(world, As::Root))
        return;
    world.prepare({"stage/"});
    const Tree before = world.tree();
    // make runs in the copy of the sources, beside the world.
    const std::string folder = fs::weakly_canonical(world.world("stage")).string() + "/lib/vst";
    const ToolRun run = world.make(As::Root, "install", {"PREFIX=../world/stage"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(sameBytes(world.world("stage/lib/vst/Punchwright.so"), PW_PLUGIN_PATH));
    EXPECT_EQ(run.out, "Installed " + folder + "/Punchwright.so for every user, in a folder Linux VST 2 hosts search "
                       "only when told to: add " + folder + " to each host's plug-in folders (in Ardour, its \"Linux "
                       "VST Path\": Preferences > Plugins > VST)\nRescan plug-ins in the host to see Punchwright.\n");
    EXPECT_NE(pwtest::readWhole(world.world("stage/lib/vst/.Punchwright.so.installed"))
                  .find("file " + runTool("/usr/bin/sha256sum", {PW_PLUGIN_PATH}, world.scratch.path).out.substr(0, 64) +
                        " " + folder + "/Punchwright.so\n"),
              std::string::npos);
    const ToolRun removed = world.make(As::Root, "uninstall", {"PREFIX=../world/stage"});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_TRUE(removed.out.rfind("Removed " + folder + "/Punchwright.so\n", 0) == 0) << removed.out;
    EXPECT_EQ(changes(before, world.tree()), "");
}

// A folder is the same folder however it is spelt: a slash at its end (which a shell's
// completion adds), a doubled one, "." or "..". What make install put there under one
// spelling, make uninstall takes away under another, and the messages and the record name
// the folder plainly.
TEST(MakeInstall, EverySpellingOfAFolderIsTheSameFolder)
{
    struct Case
    {
        const char* what;
        As as;
        std::vector<std::string> install, uninstall; // "@" the world folder
        const char* file;                            // where the plug-in goes, in the world
    };
    const Case cases[] = {
        {"PREFIX with a slash at its end, then without", As::Root, {"PREFIX=@/usr-local/"}, {"PREFIX=@/usr-local"},
         "usr-local/lib/vst/Punchwright.so"},
        {"PREFIX without, then with a slash at its end", As::Root, {"PREFIX=@/usr-local"}, {"PREFIX=@/usr-local/"},
         "usr-local/lib/vst/Punchwright.so"},
        {"PREFIX with a doubled slash and a dot", As::Root, {"PREFIX=@//usr-local/./"}, {"PREFIX=@/opt/../usr-local"},
         "usr-local/lib/vst/Punchwright.so"},
        {"LXVST_PATH with a slash at its end, then without", As::User, {"LXVST_PATH=@/mine/"}, {"LXVST_PATH=@/mine"},
         "mine/Punchwright.so"},
        {"VST_PATH without, then with slashes", As::User, {"VST_PATH=@/mine"}, {"VST_PATH=@//mine//"},
         "mine/Punchwright.so"},
        {"HOME with a slash at its end, then without", As::User, {"HOME=@/home/"}, {}, "home/.vst/Punchwright.so"},
        // A link to a folder leads to the same folder: "link" stands for "mine".
        {"LXVST_PATH through a link, then the folder itself", As::User, {"LXVST_PATH=@/link"}, {"LXVST_PATH=@/mine"},
         "link/Punchwright.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallWorld world;
        if (!playable(world, c.as))
            continue;
        world.prepare({"usr-local/", "opt/"});
        if (std::string(c.what).find("through a link") != std::string::npos) {
            world.prepare({"mine/"});
            fs::create_directory_symlink(world.world("mine"), world.world("link"));
        }
        const Tree before = world.tree();
        const std::string file = world.world(c.file);
        const ToolRun installed = world.make(c.as, "install", c.install);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        EXPECT_EQ(installed.out.rfind("Installed " + file, 0), 0u) << installed.out;
        const std::string record = pwtest::readWhole(fs::path(file).parent_path().string() + "/.Punchwright.so.installed");
        EXPECT_NE(record.find(" " + file + "\n"), std::string::npos) << record;
        EXPECT_EQ(record.find("//"), std::string::npos) << record;

        const ToolRun removed = world.make(c.as, "uninstall", c.uninstall);
        EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
        EXPECT_EQ(removed.out.rfind("Removed ", 0), 0u) << removed.out;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(endsWith(removed.out, "Uninstalled Punchwright.\n")) << removed.out;
        EXPECT_EQ(changes(before, world.tree()), "");
    }
}

// make uninstall says "Uninstalled" only when what the record names is gone, and keeps the
// record while anything it names is left: the plug-in changed since the install stays, the
// uninstall fails naming it, and once it is moved away the next uninstall ends the work.
TEST(MakeInstall, TheRecordGoesOnlyOnceEverythingItNamesIsGone)
{
    InstallWorld world;
    const Tree before = world.tree();
    ASSERT_EQ(world.make(As::User, "install").status, 0);
    const std::string file = world.world("home/.vst/Punchwright.so");
    const std::string record = world.world("home/.vst/.Punchwright.so.installed");
    world.prepare({"home/.vst/Punchwright.so=rebuilt by hand"});
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "the first uninstall" : "the second, with the plug-in still there");
        const ToolRun run = world.make(As::User, "uninstall");
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out.find("Uninstalled"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Kept " + file + ": it is no longer the file make install put there\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(scriptSaid(run), "uninstall: Punchwright is not wholly uninstalled: " + file +
                                       " is still there, as said above, so the install record " + record +
                                       " is kept; once it is gone, make uninstall removes the record and the folders "
                                       "make install made\n");
        EXPECT_TRUE(fs::exists(record));
        EXPECT_EQ(pwtest::readWhole(file), "rebuilt by hand");
    }
    fs::remove(file);
    const ToolRun finished = world.make(As::User, "uninstall");
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    EXPECT_TRUE(endsWith(finished.out, "Uninstalled Punchwright.\n")) << finished.out;
    EXPECT_EQ(changes(before, world.tree()), "");
}

// PREFIX given empty (a variable meant to hold a folder, found empty) is answered by one line
// that says so, not by the install script's usage, and nothing changes.
/// Runs make install and make uninstall as root with PREFIX=prefix ("@" the world's folder),
/// each of which must be refused by the script's own line, said(target, the PREFIX given),
/// changing nothing.
void expectPrefixRefusedByTheScript(const std::string& prefix,
                                    const std::function<std::string(const std::string&, const std::string&)>& said)
{
    InstallWorld world;
    if (!playable(world, As::Root))
        return;
    world.prepare({"usr-local/"});
    const Tree before = world.tree();
    for (const char* target : {"install", "uninstall"}) {
        SCOPED_TRACE(target);
        const ToolRun run = world.make(As::Root, target, {"PREFIX=" + world.expand(prefix)});
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(scriptSaid(run), said(target, world.expand(prefix)));
        EXPECT_EQ(changes(before, world.tree()), "");
    }
}

TEST(MakeInstall, AnEmptyPrefixIsAnsweredInOneLine)
{
    expectPrefixRefusedByTheScript("", [](const std::string& target, const std::string&) {
        return target + ": PREFIX is empty: give the folder to " + target +
               " under (PREFIX=/usr/local when none is given), or give no PREFIX\n";
    });
}

// A folder with a line break in its name reaches the script whole, as make was given it, and
// the script's own line answers it, rather than the shell that runs make's recipe.
TEST(MakeInstall, APrefixWithALineBreakIsAnsweredByTheScriptsOwnLine)
{
    expectPrefixRefusedByTheScript("@/usr-local/two\nlines", [](const std::string& target, const std::string& folder) {
        return target + ": the folder '" + folder + "' has a line break in its name, which the install record cannot hold\n";
    });
}

} // namespace
