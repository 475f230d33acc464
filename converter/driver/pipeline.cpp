#include "converter/driver/pipeline.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "common/utf8_path.h"
#include "codegen/compiler.h"
#include "converter/bundle/bundle_writer.h"
#include "converter/discovery/discovery.h"
#include "converter/rom/rom_image.h"
#include "converter/rom/save_detection.h"
#include "cppexport/cpp_export.h"

#if !defined(_WIN32)
#include <cstdlib>
#endif

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRule = "====================================================================";
constexpr const char* kTempRomName = "vlm_recomp_input.gba";
constexpr std::uint32_t kCppChunkSize = 250;

bool Is(const ArgString& arg, std::string_view ascii) {
  if (arg.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != static_cast<ArgString::value_type>(ascii[i])) return false;
  }
  return true;
}

// The values of "--save-type"; "auto" leaves the choice to detection.
struct SaveTypeName {
  std::string_view name;
  std::optional<gba::SaveKind> kind;
};
constexpr SaveTypeName kSaveTypeNames[] = {
    {"auto", std::nullopt},
    {"none", gba::SaveKind::kNone},
    {"sram", gba::SaveKind::kSram},
    {"flash64", gba::SaveKind::kFlash64},
    {"flash128", gba::SaveKind::kFlash128},
    {"eeprom512", gba::SaveKind::kEeprom512},
    {"eeprom8k", gba::SaveKind::kEeprom8k},
};

const SaveTypeName* FindSaveType(const ArgString& arg) {
  for (const SaveTypeName& t : kSaveTypeNames) {
    if (Is(arg, t.name)) return &t;
  }
  return nullptr;
}

// The chip the game gets and how it was chosen, for the summary. Without an
// option or an ID string the game keeps battery RAM with a 64 KB image.
struct SaveChoice {
  gba::SaveKind kind;
  const char* how;
};

SaveChoice ChooseSaveKind(const ConverterOptions& opt, std::span<const std::uint8_t> romBytes) {
  if (opt.saveType) return {*opt.saveType, "--save-type"};
  if (const auto detected = DetectSaveKind(romBytes)) return {*detected, "detected"};
  return {gba::SaveKind::kLegacyRam, "no save ID found"};
}

// A file-system failure that ends the run: the operation, the system's text and the path.
struct FatalError {
  std::string operation;
  std::error_code ec;
  fs::path path;
};

void Report(std::ostream& err, const FatalError& f) {
  err << "[ERROR] " << f.operation << ": " << f.ec.message() << ": " << gba::PathToUtf8(f.path) << "\n";
}

// The private folder holding the temporary ROM copy; removes both when it goes.
class TempRomCopy {
 public:
  ~TempRomCopy() { Remove(); }

  std::optional<FatalError> Create() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return FatalError{"temp_directory_path", ec, {}};
#if defined(_WIN32)
    // The user's temporary folder is private on Windows; a fresh name keeps
    // two conversions apart.
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && dir_.empty(); ++attempt) {
      fs::path candidate = base / ("vlm_recomp_" + std::to_string(rd()) + std::to_string(rd()));
      if (fs::create_directory(candidate, ec)) dir_ = candidate;
    }
    if (dir_.empty()) return FatalError{"create_directory", ec ? ec : std::make_error_code(std::errc::file_exists), base};
#else
    std::string pattern = (base / "vlm_recomp_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return FatalError{"create_directory", {errno, std::generic_category()}, base};
    dir_ = pattern;
#endif
    file_ = dir_ / kTempRomName;
    return std::nullopt;
  }

  bool Write(std::span<const std::uint8_t> bytes) const {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
  }

  void Remove() {
    std::error_code ignored;
    if (!file_.empty()) fs::remove(file_, ignored);
    if (!dir_.empty()) fs::remove(dir_, ignored);
    file_.clear();
    dir_.clear();
  }

  const fs::path& File() const { return file_; }

 private:
  fs::path dir_;
  fs::path file_;
};

enum class ReadStatus { Ok, CannotOpen, TooSmall, ReadFailed };

ReadStatus ReadRomFile(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return ReadStatus::CannotOpen;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return ReadStatus::CannotOpen;
  const std::streamoff size = file.tellg();
  if (size < static_cast<std::streamoff>(kRomHeaderSize)) return ReadStatus::TooSmall;
  file.seekg(0);
  bytes.resize(static_cast<std::size_t>(size));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return ReadStatus::ReadFailed;
  return ReadStatus::Ok;
}

void PrintBanner(std::ostream& out) {
  out << kRule << "\n  recomp-velmora - Self-Contained GBA -> x86_64 Recompiler\n" << kRule << "\n";
}

void PrintRomSummary(std::ostream& out, const RomImage& rom) {
  out << "      Title    : " << rom.title << "\n";
  out << "      GameCode : " << rom.gameCode << " (Maker: " << rom.makerCode << ")\n";
  out << "      Size     : " << (rom.size >> 20) << " MB (" << rom.size << " bytes)\n";
  out << "      Header OK: " << (rom.headerValid ? "Yes (0x96)" : "Warning: byte 0xB2 != 0x96") << "\n";
}

// Steps 5 onwards of a conversion, once the command line named a ROM.
int Convert(ConverterOptions opt, std::span<const std::uint8_t> runtimeImage, std::ostream& out, std::ostream& err) {
  const bool forLinux = opt.target == Target::Linux;
  std::error_code ec;
  const fs::file_status status = fs::status(opt.romPath, ec);
  if (status.type() == fs::file_type::not_found) {
    err << "[ERROR] ROM file not found: " << gba::PathToUtf8(opt.romPath) << "\n";
    return 1;
  }
  if (ec) return Report(err, {"exists", ec, opt.romPath}), 1;

  const auto start = std::chrono::steady_clock::now();
  if (opt.outputPath.empty()) {
    const fs::path cwd = fs::current_path(ec);
    if (ec) return Report(err, {"current_path()", ec, {}}), 1;
    fs::path name = opt.romPath.stem();
    if (!forLinux) name += ".exe";
    opt.outputPath = cwd / name;
  }

  PrintBanner(out);
  out << "[1/3] Reading GBA ROM: " << gba::PathToUtf8(opt.romPath.filename()) << "\n";
  std::vector<std::uint8_t> romBytes;
  switch (ReadRomFile(opt.romPath, romBytes)) {
    case ReadStatus::CannotOpen: err << "[ERROR] Could not open ROM file.\n"; return 1;
    case ReadStatus::TooSmall: err << "[ERROR] File is too small to be a valid GBA ROM.\n"; return 1;
    case ReadStatus::ReadFailed: err << "[ERROR] Failed to read ROM bytes.\n"; return 1;
    case ReadStatus::Ok: break;
  }

  TempRomCopy temp;
  if (auto fatal = temp.Create()) return Report(err, *fatal), 1;
  if (!temp.Write(romBytes)) {
    err << "[ERROR] Failed to write the temporary ROM copy: " << gba::PathToUtf8(temp.File()) << "\n";
    return 1;
  }
  RomImage rom;
  if (!LoadRomImage(rom, temp.File())) {
    temp.Remove();
    err << "[ERROR] Failed to parse GBA ROM header.\n";
    return 1;
  }
  PrintRomSummary(out, rom);
  const SaveChoice save = ChooseSaveKind(opt, romBytes);
  out << "      Save     : " << SaveKindLabel(save.kind) << " (" << save.how << ")\n";

  out << "[2/3] Analyzing & compiling ARM/Thumb -> native x86_64 machine code (max " << opt.maxFunctions
      << " funcs)...\n";
  const std::vector<FunctionRecord> functions = DiscoverFunctions(rom, opt.maxFunctions);
  std::uint32_t armCount = 0, thumbCount = 0;
  for (const FunctionRecord& f : functions) (f.isThumb ? thumbCount : armCount)++;
  const CompiledProgram program = CompileFunctions(functions, rom.Code(), opt.baselineCodegen ? Tier::Baseline : Tier::Fast);
  out << "      Compiled " << static_cast<std::uint64_t>(functions.size()) << " functions (" << armCount
      << " ARM, " << thumbCount << " Thumb)\n";
  out << "      Translated " << program.translatedInstructionCount << " ARM/Thumb instructions -> "
      << static_cast<double>(program.code.Size()) / 1024.0 << " KB native x86_64 code\n";

  if (!opt.cppExportDir.empty()) {
    out << "[OPT] Exporting C++ representation to: " << gba::PathToUtf8(opt.cppExportDir) << "\n";
    const CppExportResult exported = ExportCppSources(rom, functions, opt.cppExportDir, temp.File(), kCppChunkSize, save.kind);
    if (exported.fatal) {
      err << "[ERROR] " << exported.fatal->operation << ": " << exported.fatal->message << "\n";
      return 1;
    }
  }
  temp.Remove();

  out << "[3/3] Building standalone " << (forLinux ? "Linux" : "Windows") << " x86_64 executable: "
      << gba::PathToUtf8(opt.outputPath) << "\n";
  switch (WriteStandaloneExecutable(opt.outputPath, runtimeImage, rom, gba::PathToUtf8(opt.romPath.filename()), program,
                                    romBytes, save.kind, forLinux)) {
    case WriteResult::CreateFailed:
      err << "[ERROR] Failed to create output executable (is it currently running?): " << gba::PathToUtf8(opt.outputPath)
          << "\n";
      return 1;
    case WriteResult::WriteFailed: err << "[ERROR] Failed while writing output executable.\n"; return 1;
    case WriteResult::Ok: break;
  }

  const auto end = std::chrono::steady_clock::now();
  const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1e9;
  out << kRule << "\n";
  out << "  RECOMPILATION SUCCEEDED! (" << seconds << "s)\n";
  out << "  Executable: " << gba::PathToUtf8(opt.outputPath) << "\n";
  out << "  Tip: Press F10 in-game to open the Dear ImGui config menu!\n";
  out << kRule << "\n";
  return 0;
}

}  // namespace

std::uint32_t ParseUnsigned32(const ArgString& text) {
  std::size_t i = 0;
  auto isSpace = [](auto c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  if (overflow) return 0xFFFFFFFFu;  // out of range saturates, as the C runtime does
  const auto v32 = static_cast<std::uint32_t>(value);
  return negative ? 0u - v32 : v32;
}

namespace {

// The command line's answer when it asks only for the usage text.
ParsedCommandLine UsageOnly(int exitStatus) {
  ParsedCommandLine parsed;
  parsed.showUsage = true;
  parsed.exitStatus = exitStatus;
  return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<ArgString>& args) {
  ParsedCommandLine parsed;
  if (args.empty()) return UsageOnly(1);
  ConverterOptions& opt = parsed.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgString& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (Is(arg, "-h") || Is(arg, "--help")) return UsageOnly(0);
    if ((Is(arg, "-o") || Is(arg, "--output")) && hasValue) {
      opt.outputPath = args[++i];
    } else if (Is(arg, "--emit-cpp") && hasValue) {
      opt.cppExportDir = args[++i];
    } else if (Is(arg, "--baseline-codegen")) {
      opt.baselineCodegen = true;
    } else if (Is(arg, "--max-funcs") && hasValue) {
      opt.maxFunctions = ParseUnsigned32(args[++i]);
    } else if (Is(arg, "--target") && hasValue) {
      const ArgString& name = args[++i];
      if (Is(name, "windows")) {
        opt.target = Target::Windows;
      } else if (Is(name, "linux")) {
        opt.target = Target::Linux;
      } else {
        parsed.unknownTarget = name;
      }
    } else if (Is(arg, "--save-type") && hasValue) {
      const ArgString& value = args[++i];
      if (const SaveTypeName* type = FindSaveType(value)) {
        opt.saveType = type->kind;
      } else if (!parsed.unknownSaveType) {
        parsed.unknownSaveType = value;
      }
    } else if (!arg.empty() && arg[0] != '-' && opt.romPath.empty()) {
      opt.romPath = arg;
    }
  }
  return parsed;
}

void PrintUsage(std::ostream& out) {
  PrintBanner(out);
  out << "Usage:\n"
         "  recomp-velmora <path_to_rom.gba> [options]\n\n"
         "Options:\n"
         "  -o, --output <exe>     Output standalone Windows x86_64 .exe path\n"
         "  --target <system>      windows (default) or linux: the system the program runs on\n"
         "  --max-funcs <N>        Maximum statically recompiled functions (default: 4000)\n"
         "  --emit-cpp <dir>       (Optional) Also export readable C++ translation units\n"
         "  --save-type <kind>     Save chip: auto (default: from the ROM's save library ID), none,\n"
         "                         sram, flash64, flash128, eeprom512, eeprom8k\n"
         "  --baseline-codegen     Translate with the baseline tier (every flag, shift and access through helpers)\n"
         "  -h, --help             Show this help message\n\n"
         "No external compiler, SDK, or headers required!\n";
}

int RunConverter(const std::vector<ArgString>& args, const RuntimeImages& runtimeImages, std::ostream& out,
                 std::ostream& err) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.unknownTarget && !parsed.showUsage) {
    err << "[ERROR] Unknown target: " << gba::PathToUtf8(fs::path(*parsed.unknownTarget))
        << " (use windows or linux).\n";
    return 1;
  }
  if (parsed.showUsage) {
    PrintUsage(out);
    return parsed.exitStatus;
  }
  if (parsed.unknownSaveType) {
    err << "[ERROR] Unknown save type: " << gba::PathToUtf8(fs::path(*parsed.unknownSaveType)) << "\n";
    PrintUsage(out);
    return 1;
  }
  if (parsed.options.romPath.empty()) {
    err << "[ERROR] No .gba ROM file specified.\n";
    PrintUsage(out);
    return 1;
  }
  return Convert(parsed.options, runtimeImages.For(parsed.options.target), out, err);
}

}  // namespace velmora
