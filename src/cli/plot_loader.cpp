/*
 * Finds, opens and calls the plot plugin that turns a response table into SVG or PNG bytes. Its
 * path comes only from the running program's own location, either beside it or in the configured
 * relative folder. TheLoadedPlugin opens it at most once per process and keeps either the entry
 * point or the error. DrawPlot checks the format and the curve lengths, fills one request pointing
 * at the table's arrays, and receives the result through Keep.
 */
#include "cli/plot_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <system_error>

#include "plot/plot_plugin.h"

#ifndef CORVANE_PLOT_PLUGIN_FROM_BIN
#error "CORVANE_PLOT_PLUGIN_FROM_BIN: the plugin's folder relative to the installed program's"
#endif

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// One attempt's result: Render on success, Error otherwise.
struct Plugin {
    bool Tried = false;
    CorvanePlotRenderFn Render = nullptr;
    std::string Error;
};

// What dlopen or dlsym said, without the file name it usually starts with (the message
// names the file itself).
std::string LoaderReason(const std::string& file) {
    const char* said = dlerror();
    std::string reason = said ? said : "unknown reason";
    // A message "F: reason" for file F keeps only "reason"; the callers' messages already quote F.
    if (reason.starts_with(file + ": ")) reason.erase(0, file.size() + 2);
    return reason;
}

void Open(Plugin& plugin) {
    // The kernel's link names the running program with every symbolic link resolved, so
    // neither the current folder nor the environment decides which file is loaded.
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path()) {
        plugin.Error = "cannot find the plot plugin: the program's own path (/proc/self/exe) "
                       "is unreadable: " +
                       (ec ? ec.message() : std::string("not a path"));
        return;
    }
    const fs::path folder = program.parent_path();
    const fs::path built = folder / plot::kPlotPluginFile;
    const fs::path installed =
        (folder / CORVANE_PLOT_PLUGIN_FROM_BIN / plot::kPlotPluginFile).lexically_normal();
    const bool inBuildTree = fs::exists(built, ec);
    const std::string file = (inBuildTree ? built : installed).string();

    // Symbols resolved now, so that a plugin short of a library fails here, before the
    // run, rather than in the middle of drawing. Never closed: Qt stays for the process.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        plugin.Error = "cannot load the plot plugin '" + file + "': " + LoaderReason(file);
        // Only when neither path exists does the message also name the build-tree path.
        if (!inBuildTree && !fs::exists(installed, ec))
            plugin.Error += " (nor is there one beside the program: '" + built.string() + "')";
        return;
    }
    // Clears any earlier loader error, so a message read after dlsym is dlsym's own.
    dlerror();
    void* entry = dlsym(handle, plot::kPlotPluginEntry);
    if (!entry) {
        plugin.Error = "cannot use the plot plugin '" + file + "': " + LoaderReason(file);
        return;
    }
    plugin.Render = reinterpret_cast<CorvanePlotRenderFn>(entry);
}

Plugin& TheLoadedPlugin() {
    static Plugin plugin;
    if (!plugin.Tried) {
        // Set before opening, so a failed open is answered from Error on later calls rather than
        // retried.
        plugin.Tried = true;
        Open(plugin);
    }
    return plugin;
}

struct Answer {
    std::string* Bytes;
    std::string* Error;
};

// C linkage for the plugin's Sink pointer; each call replaces the chosen string rather than
// appending, and an allocation failure is answered with 0 instead of an exception.
extern "C" int32_t Keep(void* context, int32_t isError, const char* data, size_t size) {
    auto* answer = static_cast<Answer*>(context);
    try {
        (isError ? answer->Error : answer->Bytes)->assign(data, size);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

} // namespace

bool LoadPlotPlugin(std::string& error) {
    const Plugin& plugin = TheLoadedPlugin();
    if (plugin.Render) return true;
    error = plugin.Error;
    return false;
}

bool DrawPlot(ResponseFileFormat format, const ResponseTable& table, int64_t decimation,
              std::string& bytes, std::string& error, const BandEdges& bands) {
    bytes.clear();
    if (!LoadPlotPlugin(error)) return false;
    if (format != ResponseFileFormat::Svg && format != ResponseFileFormat::Png) {
        error = "not a plot format: a plot is an .svg or a .png file";
        return false;
    }
    const size_t n = table.Frequency.size();
    // IdealDb may be empty when there is no real-valued design; otherwise all three arrays must
    // match Frequency's length, since the request passes one Points count.
    if (table.QuantizedDb.size() != n || (!table.IdealDb.empty() && table.IdealDb.size() != n)) {
        error = "the response table's curves differ in length";
        return false;
    }
    std::string reason;
    Answer answer{&bytes, &reason};
    CorvanePlotRequest request{};
    request.Format = format == ResponseFileFormat::Svg ? kCorvanePlotSvg : kCorvanePlotPng;
    request.Frequency = table.Frequency.data();
    request.IdealDb = table.IdealDb.empty() ? nullptr : table.IdealDb.data();
    request.QuantizedDb = table.QuantizedDb.data();
    request.Points = n;
    request.Decimation = decimation;
    // An absent band edge goes to the plugin as 0.
    request.PassbandEdge = bands.Passband.value_or(0);
    request.StopbandEdge = bands.Stopband.value_or(0);
    request.Sink = Keep;
    request.Context = &answer;
    if (TheLoadedPlugin().Render(&request) == 1) return true;
    error = reason.empty() ? std::string("the plot plugin drew nothing") : reason;
    // Keep may have stored bytes before the failure; none are returned with an error.
    bytes.clear();
    return false;
}

} // namespace corvane::cli
