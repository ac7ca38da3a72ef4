// lanternhall-reverb-report FILE... [--data FOLDER]: the measures of each
// rendered impulse response as a table on stdout; with --data, the decay
// curves and octave decay times as CSV for scripts/reverb-report's plot.
#include <cstdio>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "io/audio/LoadAudioFile.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "tools/reverb-report/ReverbReport.h"

namespace {

// The folder goes first, so a dot in a folder name is not taken for an extension.
// "out/hall.large.wav" gives "hall.large", and a name whose only dot comes first, such as ".wav",
// is kept whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool WriteData(const std::string& folder, const std::vector<lh::report::ResponseMeasures>& all) {
    std::FILE* bands = std::fopen((folder + "/octave-t30.csv").c_str(), "w");
    std::FILE* curves = std::fopen((folder + "/decay-curves.csv").c_str(), "w");
    // Both files are needed. If one fails to open, the other is closed again, though opening it
    // has already created or emptied it. The folder itself is not created here.
    if (bands == nullptr || curves == nullptr) {
        if (bands != nullptr) std::fclose(bands);
        if (curves != nullptr) std::fclose(curves);
        return false;
    }
    std::fprintf(bands, "response,band_hz,t30_s\n");
    std::fprintf(curves, "response,time_s,level_db\n");
    for (const auto& m : all) {
        for (size_t b = 0; b < lh::report::kOctaveCentres.size(); ++b) {
            // A band with no decay time is written as its negative marker, so a reader of the CSV
            // has to filter those rows.
            std::fprintf(bands, "%s,%g,%.6f\n", m.name.c_str(), lh::report::kOctaveCentres[b], m.octaveT30[b]);
        }
        for (size_t i = 0; i < m.decayDb.size(); ++i) {
            // The index serves as the time in milliseconds, which ties this to the spacing
            // MeasureResponse uses for decayDb.
            std::fprintf(curves, "%s,%.3f,%.3f\n", m.name.c_str(), double(i) / 1000.0, m.decayDb[i]);
        }
    }
    // Closing flushes buffered text, so a full disk may show up only here. The second fclose
    // stands before the && so that it runs even when the first failed.
    const bool ok = std::fclose(bands) == 0;
    return std::fclose(curves) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string dataFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // As the last argument, --data has no folder to take and falls through to the usage
        // message with status 2. A lone "-" counts as a file name.
        if (arg == "--data" && i + 1 < argc) {
            dataFolder = argv[++i];
        } else if (arg == "--help" || (arg.size() > 1 && arg[0] == '-')) {
            std::fprintf(arg == "--help" ? stdout : stderr,
                         "Usage: lanternhall-reverb-report [--data FOLDER] RESPONSE.wav...\n");
            return arg == "--help" ? 0 : 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "lanternhall-reverb-report: no response files given\n");
        return 2;
    }
    std::vector<lh::report::ResponseMeasures> all;
    std::fputs(lh::report::FormatHeader().c_str(), stdout);
    for (const std::string& file : files) {
        YSampleBuffer buffer;
        try {
            LoadAudioFile(buffer, FromSystemText(file));
        } catch (const YException& e) {
            // The first file that can't be loaded ends the run with status 1. Rows already printed
            // stay, but no CSV is written.
            std::fprintf(stderr, "lanternhall-reverb-report: %s\n", ToSystemPath(e.Message()).c_str());
            return 1;
        }
        all.push_back(lh::report::MeasureResponse(buffer, BaseName(file)));
        std::fputs(lh::report::FormatRow(all.back()).c_str(), stdout);
    }
    // Written once all files are measured, so a failure here still leaves the full table on
    // stdout.
    if (!dataFolder.empty() && !WriteData(dataFolder, all)) {
        std::fprintf(stderr, "lanternhall-reverb-report: cannot write into %s\n", dataFolder.c_str());
        return 2;
    }
    return 0;
}
