// What the benchmark programs share: a temporary device root, the headless device opened over
// it, the per-iteration times kept for the ratio lines printed after the run, timing, paired
// rounds, and libjpeg used plainly (writing a test picture, decoding into one row buffer).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A fresh, empty folder "varnok-<name>-bench-<process id>" in the temporary folder; nothing is
// created in it yet.
std::filesystem::path MakeBenchFolder(const char* name);

// Opens the headless device over benchFolder/root with benchFolder/settings as its settings
// file (and the thumbnail limit as DeviceOptions holds it), and resets the state record. False
// when the device cannot open.
bool OpenBenchDevice(const std::filesystem::path& benchFolder, int64_t thumbnailLimit = 0);

// The same with the program's main window made, the start-up's scan of the root finished and
// every message it posted handled.
bool OpenBenchDeviceWithWindow(const std::filesystem::path& benchFolder,
                               int64_t thumbnailLimit = 0);

// Waits for the device's threads, clears the folder list, closes the device and removes
// benchFolder.
void CloseBenchDevice(const std::filesystem::path& benchFolder);

// Handles every message posted so far with the main window's procedure.
void HandlePosted();

// Decodes the whole of `path` as RGB into `samples`; false when it cannot be read.
bool DecodeWhole(const std::string& path, std::vector<uint8_t>* samples, int* width, int* height);

// Prints the runs as usual, keeps each one's adjusted real time per iteration by name (without
// the "/min_time" options Google Benchmark appends; runs that failed are left out), and at the
// end calls finish, which prints the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(void (*finish)(const RatioReporter& times)) : finish(finish) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;
    // The time per iteration of the benchmark named, in its unit; false when it did not run.
    bool Time(const char* name, double* perIteration) const;

private:
    void (*finish)(const RatioReporter& times);
    std::map<std::string, double> perIteration;
};

using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point start);
// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);
// The value a fraction q of the way up the sorted values (the nearest one); 0 for none.
double Quantile(std::vector<double> values, double q);

// Paired rounds: each round times our work and the plain work once each, in an order that
// alternates from round to round, so both meet the same state of the machine. The figure is
// the median of the rounds' ratios, with the middle half of them as its spread.
struct PairedRounds {
    std::vector<double> oursSeconds, plainSeconds, ratios;
};
// One round; our seconds (for SetIterationTime), or a negative value when either side failed.
double RunPairedRound(PairedRounds* rounds, const std::function<bool()>& ours,
                      const std::function<bool()>& plain);
// "what: ours 1.23 ms, plain 1.10 ms, ratio 1.118 (middle half 1.10-1.13), 40 rounds", the
// times the medians of the rounds scaled by unitsPerSecond.
void PrintPairedRounds(const char* what, const PairedRounds& rounds, double unitsPerSecond,
                       const char* unit);
double ProcessCpuSeconds();

// Writes an RGB JPEG of width x height at libjpeg's default quality; fillRow fills row y
// (width * 3 bytes) before it is written.
bool WriteRgbJpeg(const std::string& path, int width, int height,
                  const std::function<void(int y, unsigned char* row)>& fillRow);

// The picture's size when libjpeg reads the file's header; false when it cannot (its messages
// kept quiet).
bool ReadJpegSize(const std::string& path, int* width, int* height);

// libjpeg alone: the given scale, the fast IDCT, default output, every row into one row
// buffer. Returns a sum of the rows' first bytes, so the decode cannot be left out.
uint32_t DecodeWithLibjpegAlone(const std::string& path, int scaleDenom);

// Writes targetPath, a JPEG of targetWidth x targetHeight enlarged from the picture at
// sourcePath with bilinear sampling. In a child process, so that the caller's peak memory
// (which measuring children inherit) stays its own.
bool WriteEnlargedJpeg(const std::string& sourcePath, const std::string& targetPath,
                       int targetWidth, int targetHeight);
