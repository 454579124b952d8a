/*
 * Carries out one converter command: the arguments are parsed, refused when they do not go
 * together, and then lead to printing events, checking songs, one conversion or a batch. Failures
 * travel as exceptions to RunConvert, which turns them into a message and an exit status; checks
 * and batches catch a song's own errors earlier, so that the other songs still run. Work that the
 * setup leaves to another converter is handed over with the arguments unchanged. In a batch, a
 * song read to list its files waits behind a lock until a worker takes it for its conversion.
 */
#include "convert/Convert.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "song/AtomicOutput.h"
#include "convert/BatchConvert.h"
#include "convert/CommandLine.h"
#include "export/EventsJson.h"
#include "export/OutputTypes.h"
#include "formats/SongFormats.h"
#include "song/PlainText.h"
#include "song/SongLoader.h"

#ifndef BRIMOLET_VERSION
// A build that does not define the version still compiles, and --version then prints this word.
#define BRIMOLET_VERSION "unknown"
#endif

namespace brimolet {

namespace {

// A mistake in the command itself, which ends in ExitUsage and a pointer to the help. It does not
// derive from std::exception, so a handler for that does not take it: it needs a catch of its own.
struct UsageError {
    std::string message;
};

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view Space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(Space);
    if (first == std::string_view::npos) return {};
    // The length counts both ends: in "  7 " the first and the last character kept are both at
    // index 2, so it is 2 - 2 + 1 = 1.
    return text.substr(first, text.find_last_not_of(Space) - first + 1);
}

// A whole decimal number with an optional sign, spaces around it allowed.
std::optional<int> WholeNumber(std::string_view text) {
    text = Trimmed(text);
    // from_chars accepts a minus sign but no plus, so a plus is taken off here.
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12x" stops at the x and is refused. A number too
    // large for an int is refused through `failure`.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string SupportedList(std::span<const OutputType> types) {
    std::string list;
    // The dot is added here, since the table holds extensions without it: pdf and svg become
    // ".pdf, .svg".
    for (const OutputType& type : types) list += (list.empty() ? "." : ", .") + std::string(type.Extension);
    return list.empty() ? "none" : list;
}

// The output types come from the table, not from fixed text, so the help and the error messages
// list the same ones.
std::string HelpText(std::span<const OutputType> types) {
    return "Usage: brimolet-convert --events SONG [--volume N]\n"
           "       brimolet-convert --check SONG...\n"
           "       brimolet-convert SONG -o OUT [--instrument N] [--volume N] [--tracks LIST] [--soundfont PATH]\n"
           "                        [--paper a4|letter] [--scale 1|2]\n"
           "       brimolet-convert --convert-to EXT --outdir DIR [-j N] [options of -o] SONG...\n"
           "\n"
           "Reads songs in the \"Sony ringers (*.sng)\" format, Standard MIDI Files (.mid, .midi),\n"
           "RTTTL (.rtttl), iMelody (.imy), MusicXML (.musicxml, .xml, .mxl) and ABC (.abc),\n"
           "chosen by the song's extension.\n"
           "\n"
           "  --events          write the song's records to standard output as JSON Lines\n"
           "  --check           load each song and print \"SONG: ok\" or SONG:LINE:COLUMN: why it does not load\n"
           "  -o, --output OUT  convert the song; the extension of OUT picks the output type\n"
           "                    (supported: " +
           SupportedList(types) +
           ")\n"
           "  --convert-to EXT  convert every song to DIR/<song name>.EXT, several at a time\n"
           "  --outdir DIR      the folder for --convert-to (made when missing)\n"
           "  -j N              at most N conversions at a time (default: one per core)\n"
           "  --tune N          of an ABC file of several tunes, the one numbered X:N (default: the first)\n"
           "  --instrument N    General MIDI program 0..127 (default 0)\n"
           "  --volume N        base velocity like the volume control, clamped to 25..200 (default 50)\n"
           "  --tracks LIST     the tracks to play, as track numbers like 1,3 (default: every track with notes)\n"
           "  --soundfont PATH  SoundFont for the built-in synthesizer\n"
           "  --paper SIZE      the page of .pdf and .svg: a4 (default) or letter\n"
           "  --scale N         pixels of .png per pixel of the score: 1 (default) or 2, as a screen of\n"
           "                    two device pixels per pixel shows it\n"
           "  -h, --help        show this help\n"
           "  --version         show the version\n"
           "\n"
           "Exit status: 0 done, 1 a song did not load or an output failed (any of them), 2 usage error.\n";
}

int ParseInteger(const std::string& text, const char* option) {
    const std::optional<int> value = WholeNumber(text);
    if (!value) throw UsageError{std::string(option) + " needs a whole number, not '" + text + "'"};
    return *value;
}

std::array<bool, TrackCount> ParseTracks(const std::string& text) {
    std::array<bool, TrackCount> tracks{};
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma, substr takes all that is left. For "1,3" the first round reads "1" and
        // sets index 0, the second reads "3", sets index 2 and ends the loop. An empty part, as in
        // "1,,3" or "1,", is not a number and is refused; a track named twice is simply set twice.
        const std::optional<int> number = WholeNumber(rest.substr(0, comma));
        if (!number || *number < 1 || *number > TrackCount)
            throw UsageError{"--tracks needs track numbers from 1 to 9 separated by commas, not '" + text + "'"};
        tracks[static_cast<std::size_t>(*number - 1)] = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return tracks;
}

std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/song" has no extension. A path ending
    // in a dot gives an empty one as well.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

}  // namespace

std::string ErrorWithPlace(const BrimoletError& error) {
    const SongPosition& where = error.Where();
    if (where.Song.empty()) return ShownControls(error.what());
    // A message about the file as a whole may name it already.
    if (where.Line == 0 && std::string_view(error.what()).starts_with(where.Song + " "))
        return ShownControls(error.what());
    std::string place = where.Song;
    if (where.Line > 0) place += ":" + std::to_string(where.Line) + ":" + std::to_string(where.Column);
    return ShownControls(place + ": " + error.what());
}

namespace {

// What a song of another format could not keep, a line per kind.
void PrintReport(const std::string& song, const ConversionReport& report, std::ostream& err) {
    for (const std::string& line : report.Lines()) err << ShownControls(song + ": " + line) << '\n';
}

// A reading fails in two ways. A song that comes back with Error set holds what was read up to
// there, while an exception leaves `song` as it was made, empty. Both go on to the output below,
// so the info line is written in either case. The conversion report is printed only after a
// reading without error.
int PrintEvents(const std::string& path, int volume, const ReadOptions& read, std::ostream& out, std::ostream& err) {
    Song song;
    std::string failure;
    try {
        ConversionReport report;
        song = LoadAnySong(path, volume, {}, &report, read);
        if (song.Error) failure = ErrorWithPlace(*song.Error);
        else PrintReport(path, report, err);
    } catch (const BrimoletError& e) {
        failure = ErrorWithPlace(e);
    }
    // What was read is printed also when the reading failed.
    WriteSongInfoLine(out, song);
    WriteEventLines(out, song);
    // Flushed before the error is written, so that the records come first when both streams go to
    // the same terminal.
    out.flush();
    if (failure.empty()) return ExitOk;
    err << failure << '\n';
    return ExitFailed;
}

// Gives each song its own verdict on out, in the order given; one that fails does not end the
// loop, but the status stays ExitFailed from then on. What a conversion could not keep goes to
// err, apart from the verdicts. An exception other than BrimoletError is not caught here and ends
// the run.
int CheckSongs(CheckFunction check, const std::vector<std::string>& songs, const ReadOptions& read, std::ostream& out,
               std::ostream& err) {
    int status = ExitOk;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string& path = songs[i];
        try {
            ConversionReport report;
            try {
                check(path, read, report);
            } catch (const BrimoletError& e) {
                // Every error of the song names it.
                throw BrimoletError(e.what(), {path, e.Where().Line, e.Where().Column});
            }
            out << ShownControls(path) << ": ok\n";
            PrintReport(path, report, err);
        } catch (const BrimoletError& e) {
            // An empty path names no song: the argument's place does.
            if (path.empty()) out << "'' (song " << i + 1 << "): ";
            out << ErrorWithPlace(e) << '\n';
            status = ExitFailed;
        }
    }
    return status;
}

// One song of a batch, as `-o OUT` converts it alone; what it says goes
// into its outcome instead of standard error.
// A song read for listing its files, kept for its conversion.
struct ReadForBatch {
    Song Read;
    // Not printed when the files are listed: it is kept so that the conversion can put it into its
    // outcome.
    ConversionReport Report;
};

// Runs on a worker thread beside others, so its messages go to a stream of its own and are
// returned as text. The options are taken by value because Err is pointed at that local stream,
// which ends with this call. Errors become an outcome that is not Ok: an exception from one song
// must not reach the pool. Without a reading passed in, the song is read here.
BatchOutcome ConvertOne(const OutputType& type, ConvertOptions options, std::optional<ReadForBatch> read) {
    std::ostringstream said;
    options.Err = &said;
    options.SongProgress = false;
    BatchOutcome outcome;
    try {
        RefuseOverwritingInput(options.SongPath, options.OutputPath);
        if (!read) {
            read.emplace();
            read->Read = LoadAnySong(options.SongPath, options.Volume, {}, &read->Report, options.Read);
        }
        const Song& song = read->Read;
        const ConversionReport& report = read->Report;
        PrintReport(options.SongPath, report, said);
        // Thrown after the report is printed and before the export, so that the handler below adds
        // its place and nothing is exported from a song read in part.
        if (song.Error) throw *song.Error;
        type.Export(song, options);
        outcome.Ok = true;
    } catch (const BrimoletError& e) {
        said << ErrorWithPlace(e) << '\n';
    } catch (const std::exception& e) {
        said << e.what() << '\n';
    }
    // Each message ends in a newline. Those at the end are cut off, while those between messages
    // stay, so the text is one line per message.
    outcome.Error = said.str();
    while (!outcome.Error.empty() && outcome.Error.back() == '\n') outcome.Error.pop_back();
    return outcome;
}

// --convert-to EXT --outdir DIR [-j N] SONG...: the options are checked here
// once and handed on to each song's conversion.
int ConvertMany(const CommandLine& parser, const std::vector<std::string>& songs, const OutputType& type,
                const ConvertOptions& options, const ConvertSetup& setup, std::ostream& out, std::ostream& err) {
    BatchJob job;
    job.Extension = std::string(type.Extension);
    // An output type that lists its files reads the song for that (on this
    // thread, before any conversion); its conversion takes that reading.
    struct Kept {
        // Listing fills the map on one thread, but several workers take from it at once.
        std::mutex Lock;
        std::map<std::string, ReadForBatch> ByOutput;
    };
    // Shared by both functions below. A std::function must be copyable and a mutex is not, so they
    // hold a pointer to it instead.
    const auto kept = std::make_shared<Kept>();
    if (type.List)
        job.List = [&type, options, kept](const std::string& song, const std::string& output) {
            ConvertOptions one = options;
            one.SongPath = song;
            one.OutputPath = output;
            ReadForBatch read;
            read.Read = LoadAnySong(song, options.Volume, {}, &read.Report, options.Read);
            // A song that cannot be read is refused at listing, and nothing of it is kept.
            if (read.Read.Error) throw *read.Read.Error;
            OutputFiles files = ListOutputFiles(type, read.Read, one);
            const std::lock_guard hold(kept->Lock);
            // Stored under the output path, which the conversion is given again and looks up. The
            // lock is taken only now, after the slow reading and listing.
            kept->ByOutput.insert_or_assign(output, std::move(read));
            return files;
        };
    // Covers a missing --outdir and an empty one alike, since Value returns an empty text for
    // both.
    if (parser.Value("outdir").empty()) throw UsageError{"--convert-to needs --outdir DIR"};
    job.OutputDir = parser.Value("outdir");
    // hardware_concurrency() returns 0 when the number of cores is unknown; one conversion at a
    // time is then the limit.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    job.Jobs = cores;
    if (parser.IsSet("j")) {
        job.Jobs = ParseInteger(parser.Value("j"), "-j");
        if (job.Jobs < 1) throw UsageError{"-j must be at least 1, not " + std::to_string(job.Jobs)};
        // More at a time than there are cores only makes each slower.
        if (job.Jobs > cores) {
            err << "brimolet-convert: -j " << job.Jobs << " is more than the " << cores << " cores; converting "
                << cores << " at a time\n";
            job.Jobs = cores;
        }
    }
    job.Convert = [&type, options, kept](const std::string& song, const std::string& output) {
        ConvertOptions one = options;
        one.SongPath = song;
        one.OutputPath = output;
        std::optional<ReadForBatch> read;
        {
            const std::lock_guard hold(kept->Lock);
            if (const auto found = kept->ByOutput.find(output); found != kept->ByOutput.end()) {
                // Moved out and erased, so that the song's memory is freed after its own
                // conversion and not at the end of the batch. When nothing was kept, `read` stays
                // empty and ConvertOne loads the song.
                read = std::move(found->second);
                kept->ByOutput.erase(found);
            }
        }
        // Outside the block that holds the lock: within it, the workers would convert one after
        // another.
        return ConvertOne(type, one, std::move(read));
    };
    // Drawing needs the graphical application, made here on the main thread.
    if (type.Draws && setup.PrepareDrawing) setup.PrepareDrawing();
    // A signal stops the batch: the conversions it interrupts write nothing
    // and leave no temporary file; what finished is counted.
    RemoveTemporariesOnSignals(OnSignal::Stop);
    job.Stopped = &StopSignal;
    job.Songs = songs;
    // The bar is drawn only on a terminal, and only when err is the process's own standard error;
    // a caller with another stream gets none.
    job.Progress = &err == &std::cerr && isatty(STDERR_FILENO);
    std::error_code error;
    std::filesystem::create_directories(job.OutputDir, error);
    // What counts is whether the folder is there now, so one that existed before is fine. The
    // system's reason is added when there is one.
    if (!std::filesystem::is_directory(job.OutputDir))
        throw BrimoletError("Unable to create the folder " + job.OutputDir +
                            (error ? ": " + error.message() : std::string()));
    return RunBatch(job, out, err);
}

// The output type of an extension (without the dot) in the setup's table;
// a usage error naming the table's extensions when there is none.
const OutputType& TypeOf(std::span<const OutputType> types, const std::string& extension, const std::string& what) {
    // The reference returned points into the setup's table, which must outlive its use; the
    // batch's functions capture it too.
    const OutputType* type = FindOutputType(types, extension);
    if (!type) throw UsageError{what + "; supported: " + SupportedList(types)};
    return *type;
}

// The order of the checks matters. Help and version come first and win over options that would
// exclude each other, but not over a parse error. The mode and the options that go with it are
// settled next, then whether another converter must take over, and values such as numbers and
// paper sizes are checked last, before a song is read.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const ConvertSetup& setup) {
    const std::span<const OutputType> types = setup.Types;
    CommandLine parser{
        {{"h", "help"}},      {{"version"}},           {{"events"}},       {{"check"}},
        {{"o", "output"}, true}, {{"instrument"}, true}, {{"volume"}, true}, {{"tracks"}, true},
        {{"soundfont"}, true}, {{"paper"}, true},       {{"scale"}, true},  {{"convert-to"}, true},
        {{"outdir"}, true},   {{"j"}, true},           {{"tune"}, true},
    };
    if (!parser.Parse(arguments)) throw UsageError{parser.ErrorText()};

    if (parser.IsSet("help")) {
        out << HelpText(types);
        return ExitOk;
    }
    if (parser.IsSet("version")) {
        out << "brimolet-convert " << BRIMOLET_VERSION << '\n';
        return ExitOk;
    }

    const std::vector<std::string>& songs = parser.Positional();
    const bool batch = parser.IsSet("convert-to");
    const bool single = parser.IsSet("output");
    // Each mode given counts one, so the two tests below let exactly one through.
    const int modes = int(parser.IsSet("events")) + int(parser.IsSet("check")) + int(single) + int(batch);
    if (modes == 0) throw UsageError{"nothing to do: give --events, --check, -o OUT or --convert-to EXT"};
    if (modes > 1) throw UsageError{"--events, --check, -o and --convert-to exclude each other"};
    for (const char* option : {"instrument", "tracks", "soundfont", "paper", "scale"})
        if (parser.IsSet(option) && !single && !batch)
            throw UsageError{"--" + std::string(option) + " only applies with -o or --convert-to"};
    if (parser.IsSet("outdir") && !batch) throw UsageError{"--outdir only applies with --convert-to"};
    if (parser.IsSet("j") && !batch) throw UsageError{"-j only applies with --convert-to"};
    if (parser.IsSet("volume") && parser.IsSet("check")) throw UsageError{"--volume does not apply with --check"};

    // A song this converter does not read (compressed MusicXML, which needs
    // libzip): the converter that does runs the whole command.
    if (setup.ReadsHere && !std::all_of(songs.begin(), songs.end(), setup.ReadsHere))
        return setup.RunElsewhere(arguments);
    ReadOptions read;
    if (parser.IsSet("tune")) {
        read.Tune = ParseInteger(parser.Value("tune"), "--tune");
        if (read.Tune < 1) throw UsageError{"--tune must be a tune number from 1, not " + std::to_string(read.Tune)};
    }
    if (parser.IsSet("check")) {
        if (songs.empty()) throw UsageError{"--check needs at least one song"};
        // Checking draws the score: the converter that draws does it.
        if (!setup.Check) return setup.RunElsewhere(arguments);
        return CheckSongs(setup.Check, songs, read, out, err);
    }
    if (batch && songs.empty()) throw UsageError{"--convert-to needs at least one song"};
    if (songs.size() != 1 && !batch) throw UsageError{"give exactly one song"};

    ConvertOptions options;
    // The checks above leave at least one song, so front() is valid here. In a batch this is just
    // a placeholder: each conversion sets its own song and output.
    options.SongPath = songs.front();
    options.Err = &err;
    options.Read = read;
    if (parser.IsSet("volume"))
        options.Volume = std::clamp(ParseInteger(parser.Value("volume"), "--volume"), MinVolume, MaxVolume);
    // Printing events needs the volume and the tune but no output, so it leaves before the options
    // of a conversion are read.
    if (parser.IsSet("events")) return PrintEvents(options.SongPath, options.Volume, options.Read, out, err);

    options.OutputPath = parser.Value("output");
    // Reached with `-o ""` or `--output=`, where the option is set but its value is empty.
    if (options.OutputPath.empty() && !batch) throw UsageError{"-o needs an output file"};
    if (parser.IsSet("instrument")) {
        options.Instrument = ParseInteger(parser.Value("instrument"), "--instrument");
        if (options.Instrument < 0 || options.Instrument > 127)
            throw UsageError{"--instrument must be from 0 to 127, not " + std::to_string(options.Instrument)};
    }
    // Without the option the default of ConvertOptions stands. A list given replaces it whole, so
    // tracks not named are off.
    if (parser.IsSet("tracks")) options.Tracks = ParseTracks(parser.Value("tracks"));
    if (parser.IsSet("soundfont")) {
        options.SoundFont = parser.Value("soundfont");
        if (options.SoundFont.empty()) throw UsageError{"--soundfont needs a path"};
    }
    if (parser.IsSet("paper")) {
        const std::string paper = parser.Value("paper");
        if (EqualsIgnoringCase(Trimmed(paper), "a4")) options.Paper = PaperSize::A4;
        else if (EqualsIgnoringCase(Trimmed(paper), "letter")) options.Paper = PaperSize::Letter;
        else throw UsageError{"--paper must be a4 or letter, not '" + parser.Value("paper") + "'"};
    }
    if (parser.IsSet("scale")) {
        // Kept in a variable because Value returns a copy and the trimmed view below points into
        // it.
        const std::string scale = parser.Value("scale");
        const std::string_view value = Trimmed(scale);
        // Just one character gets this far, so subtracting '0' gives its number: '2' becomes 2.
        if (value == "1" || value == "2") options.Scale = value[0] - '0';
        else throw UsageError{"--scale must be 1 or 2, not '" + scale + "'"};
    }
    if (batch) {
        std::string extension = parser.Value("convert-to");
        // Both "pdf" and ".pdf" are accepted; a single leading dot is taken off.
        if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
        const OutputType& type = TypeOf(types, extension, "--convert-to needs an output type, not '" + extension + "'");
        // An output this converter does not write itself: the one that does.
        if (!type.Export) return setup.RunElsewhere(arguments);
        return ConvertMany(parser, songs, type, options, setup, out, err);
    }
    const OutputType& type = TypeOf(types, ExtensionOf(options.OutputPath),
                                    "cannot tell the output type of '" + options.OutputPath + "'");
    // The table may hold a type without an Export: it is then known by name, in the help as well,
    // but written by the other converter.
    if (!type.Export) return setup.RunElsewhere(arguments);
    // Before the song is even read: a conversion must never destroy it.
    RefuseOverwritingInput(options.SongPath, options.OutputPath);
    // A song of another format is converted for its report first; a file
    // that does not convert fails here, before anything is written.
    ConversionReport report;
    const Song song = LoadAnySong(options.SongPath, options.Volume, {}, &report, options.Read);
    PrintReport(options.SongPath, report, err);
    // A song can come back read in part with its error inside. The report is out by now, and
    // stopping here keeps a partial song from being exported.
    if (song.Error) throw *song.Error;
    type.Export(song, options);
    return ExitOk;
}

}  // namespace

// The one place where failures become an exit status: ExitUsage for a mistake in the command,
// ExitFailed for a song or an output. BrimoletError is caught ahead of std::exception because it
// also knows the place in the song, which its message then names.
int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ConvertSetup& setup) {
    int status = ExitFailed;
    try {
        status = Run(arguments, out, err, setup);
    } catch (const UsageError& e) {
        err << "brimolet-convert: " << e.message << "\nTry 'brimolet-convert --help'.\n";
        status = ExitUsage;
    } catch (const BrimoletError& e) {
        err << ErrorWithPlace(e) << '\n';
        status = ExitFailed;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        status = ExitFailed;
    }
    // What went to standard output is part of the result: a write that
    // failed, now or at this last flush (a full disk, a closed pipe), fails
    // the run.
    out.flush();
    if (!out) {
        err << "Unable to write to standard output\n";
        // A usage error keeps its status even when the output failed too; a run that would have
        // ended in ExitOk ends in ExitFailed.
        return status == ExitUsage ? ExitUsage : ExitFailed;
    }
    return status;
}

}  // namespace brimolet
