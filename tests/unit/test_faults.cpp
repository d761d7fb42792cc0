// Faults at every step of a whole run, through arkivo-sfx-host: the Nth read
// fails or comes back short, the Nth write meets a full disk, the Nth
// allocation fails, the image is cut short. Every case must end with an error
// box and exit 1 or 2 (a cut that spares the archive may succeed), leave only
// prefixes of the right files in the destination, at most one of them
// unfinished, and nothing outside it. A spanned set runs from drive A: with
// its further disks swapped in at the prompts. Under the sanitizer build the runner is
// sanitized too: a crash or a leak is a failed exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "image_support.h"
#include "startup/startup.h"

using namespace image_test;
namespace fs = std::filesystem;

namespace {

struct Sample {
  const char* name;
  const char* zip_options;
  const char* host_options;
  const char* span = nullptr;  // the builder's options for a spanned set
  Bytes image;                 // empty for a spanned set
  std::string disks;           // a spanned set's disk folders, below the scratch folder
  std::map<std::string, std::string> files;  // path below the destination -> content
};

Scratch* dir;
std::vector<Sample> samples = {
    {"stored", "-0", ""},
    {"deflated, folders", "-9", ""},
    {"encrypted", "-e -P secret", "--password secret"},
    // Three .ZIP volumes beside the self-extractor; two disks, the first
    // holding the self-extractor and the start of the archive.
    {"spanned, .ZIP volumes", "-9", "", "--span 5000 --span-zip"},
    {"spanned, .EXE volumes", "-9", "", "--span $(( $(stat -c %s probe/setup.disks/disk1/setup.exe) + 1200 ))"},
};

bool Spanned(const Sample& s) { return s.span != nullptr; }

// More boxes than any case shows: a start-up box, a prompt per disk with a
// wrong disk or two, the error.
constexpr size_t kMaxBoxes = 12;

struct CaseResult {
  int status;
  std::vector<std::string> boxes;  // text and icon of each box
  std::string err;
  std::string problem;  // what is wrong with the tree left behind, empty when sound
  bool complete;        // every file there and whole
};

// Runs `image` attended into a fresh folder; checks the tree it leaves.
CaseResult RunCase(const Sample& s, const Bytes& image, const std::string& options) {
  std::string folder = *dir / "case";
  fs::remove_all(folder);
  fs::create_directory(folder);
  std::string run = Quote(Bin("arkivo-sfx-host")) + " " + s.host_options + " " + options;
  if (Spanned(s)) {
    // Disk 1 in drive A:, the others inserted in order, the destination on C:.
    fs::copy(*dir / s.disks, folder + "/disks", fs::copy_options::recursive);
    int disks = 0;
    while (fs::exists(folder + "/disks/disk" + std::to_string(disks + 1))) disks++;
    run += " --drive " + Quote("C=" + folder) + " --drive " + Quote("A=" + folder + "/disks/disk1");
    for (int k = 2; k <= disks; k++) run += " --insert " + Quote(folder + "/disks/disk" + std::to_string(k));
    run += " --folder 'C:\\out' 'A:\\setup.exe'";
  } else {
    WriteBytes(folder + "/image.exe", image);
    run += " image.exe";
  }
  // Bounds on the run, so that no case can go on for ever: time, and the
  // bytes it may write (the transcript included); past either the runner is
  // killed, an exit status no case may have. A disk prompt with no disk left
  // to put in is cancelled by the runner's user.
  Outcome o = Shell(*dir, "cd case && ulimit -f 8192 && timeout -k 5 60 " + run);
  CaseResult r{o.status, {}, o.err, "", true};
  std::stringstream lines(o.out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("box\t", 0) == 0) r.boxes.push_back(line);
  // A box that keeps coming back is a loop even when it ends in time.
  if (r.boxes.size() > kMaxBoxes) r.problem += "boxes: " + std::to_string(r.boxes.size()) + "\n";
  int unfinished = 0;
  std::set<std::string> seen;
  for (auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(entry.path(), folder).string();
    if (rel == "image.exe" || rel == "out") continue;
    if (rel == "disks" || rel.rfind("disks/", 0) == 0) {
      // The disks are read only: nothing may be added to them.
      if (entry.is_regular_file() && !fs::exists(*dir / s.disks / fs::relative(entry.path(), folder + "/disks")))
        r.problem += "written to a disk: " + rel + "\n";
      continue;
    }
    if (rel.rfind("out/", 0) != 0) {
      r.problem += "outside the destination: " + rel + "\n";
      continue;
    }
    if (entry.is_directory()) continue;
    std::string name = rel.substr(4);
    auto expected = s.files.find(name);
    std::string got = ReadText(entry.path().string());
    seen.insert(name);
    if (expected == s.files.end()) {
      r.problem += "unknown file: " + rel + "\n";
    } else if (got != expected->second) {
      r.complete = false;
      if (expected->second.compare(0, got.size(), got) != 0)
        r.problem += "wrong bytes: " + rel + "\n";
      else if (++unfinished > 1)
        r.problem += "a second unfinished file: " + rel + "\n";
    }
  }
  if (seen.size() != s.files.size()) r.complete = false;
  return r;
}

int CountOf(const std::string& err, const std::string& what) {
  size_t at = err.find(what + " ");
  return at == std::string::npos ? -1 : atoi(err.c_str() + at + what.size() + 1);
}

// A failed case: exit 1 or 2 after an error box, a sound tree. Without the
// main dialog's block there is no dialog and no box either: exit 2 then.
void ExpectFailure(const CaseResult& r, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << "\n" << r.err;
  EXPECT_EQ(r.problem, "");
  if (r.boxes.empty() && r.status == 2) return;
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_NE(r.boxes.back().find("\terror\t"), std::string::npos) << r.boxes.back();
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new Scratch;
    Outcome made = Shell(*dir,
                         "mkdir -p sample/docs/deeper sample/empty && seq 1 3000 > sample/docs/numbers.txt && "
                         "head -c 5000 /dev/urandom > sample/docs/deeper/noise.bin && "
                         "echo hello > sample/readme.txt && : > sample/docs/zero.txt");
    ASSERT_EQ(made.status, 0) << made.err;
    for (auto& entry : fs::recursive_directory_iterator(*dir / "sample"))
      if (entry.is_regular_file())
        samples[0].files[fs::relative(entry.path(), *dir / "sample").string()] =
            ReadText(entry.path().string());
    for (size_t k = 0; k < samples.size(); k++) {
      Sample& s = samples[k];
      if (k) s.files = samples[0].files;
      std::string zip = "s" + std::to_string(k) + ".zip", exe = "s" + std::to_string(k) + ".exe";
      Outcome o = Shell(*dir, std::string("(cd sample && zip -qr ") + s.zip_options + " ../" + zip +
                                  " .) && " + Quote(Bin("arkivo-sfx-build")) + " " + zip + " -o " +
                                  exe + " --folder out");
      ASSERT_EQ(o.status, 0) << o.err;
      if (!Spanned(s)) {
        s.image = ReadBytes(*dir / exe);
        continue;
      }
      // The size of the self-extractor alone, from a set of one .ZIP volume.
      s.disks = "s" + std::to_string(k) + ".disks";
      o = Shell(*dir, "mkdir -p probe span" + std::to_string(k) + " && " + Quote(Bin("arkivo-sfx-build")) +
                          " --span 100000000 --span-zip " + zip + " -o probe/setup.exe > /dev/null && " +
                          Quote(Bin("arkivo-sfx-build")) + " " + s.span + " " + zip + " -o span" +
                          std::to_string(k) + "/setup.exe --folder out > /dev/null && mv span" +
                          std::to_string(k) + "/setup.disks " + s.disks + " && ls -d " + s.disks + "/disk* | wc -l");
      ASSERT_EQ(o.status, 0) << o.err;
      ASSERT_GE(atoi(o.out.c_str()), 2) << s.name;
      printf("%s: %d disks\n", s.name, atoi(o.out.c_str()));
    }
  }
  static void TearDownTestSuite() { delete dir; }

  // The clean run of a sample, with the counts of its calls.
  static CaseResult Clean(const Sample& s) {
    CaseResult r = RunCase(s, s.image, "--counts");
    EXPECT_EQ(r.problem, "");
    // Until the password dialog exists, the encrypted sample ends at its
    // first member; the faults before that point are still tried.
    if (!r.boxes.empty() && r.boxes.back().find("No password specified") != std::string::npos) {
      printf("%s: no password dialog, run ends at the first member\n", s.name);
      return r;
    }
    EXPECT_EQ(r.status, 0) << s.name << "\n" << r.err;
    EXPECT_TRUE(r.complete) << s.name;
    return r;
  }

  // Every N of one hook, for each sample.
  static void EveryPoint(const char* option, const char* counter) {
    int points = 0, unchanged = 0;
    for (const Sample& s : samples) {
      CaseResult clean = Clean(s);
      int n = CountOf(clean.err, counter);
      ASSERT_GE(n, clean.status == 0 ? 1 : 0) << s.name;
      for (int k = 1; k <= n; k++) {
        CaseResult r = RunCase(s, s.image, std::string(option) + " " + std::to_string(k));
        // The password's own block: without it OK leaves the dialog open and
        // the user cancels; no run starts and nothing is written.
        if (r.status == 0 && r.boxes.empty() && r.problem.empty() && !r.complete &&
            r.err.empty() && std::string(option) == "--fail-allocation" && s.host_options[0])
          continue;
        // A read that meets the end of a volume is short by nature; halved,
        // it may still hold every byte left there, and the run is the same.
        if (r.status == 0 && Spanned(s) && std::string(option) == "--short-read") {
          EXPECT_TRUE(r.complete && r.problem.empty()) << s.name << ": " << option << " " << k << "\n"
                                                        << r.problem;
          unchanged++;
          continue;
        }
        ExpectFailure(r, std::string(s.name) + ": " + option + " " + std::to_string(k));
      }
      printf("  %s: %d\n", s.name, n);
      points += n;
    }
    printf("fault points for %s: %d", option, points);
    if (unchanged) printf(" (%d of them short at a volume's end as they were)", unchanged);
    printf("\n");
  }
};

TEST_F(Faults, EveryReadFails) { EveryPoint("--fail-read", "reads"); }
TEST_F(Faults, EveryReadComesBackShort) { EveryPoint("--short-read", "reads"); }
TEST_F(Faults, EveryWriteMeetsAFullDisk) { EveryPoint("--fail-write", "writes"); }
TEST_F(Faults, EveryAllocationFails) { EveryPoint("--fail-allocation", "allocations"); }

// Cut at every record boundary (and the bytes around it) and in a stride over
// the rest; once as built, where the end record probe refuses the cut image
// at start-up, and once without the probe, so that the walk meets the cut.
TEST_F(Faults, ImageCut) {
  int points = 0;
  for (const Sample& s : samples) {
    if (Spanned(s)) continue;  // its cuts belong to the spanned set's own tests
    BuildParameterBlock block = Block(s.image);
    // As built, every cut before the end record meets the same refusal at
    // start-up: a coarse stride is enough there.
    std::set<size_t> coarse, cuts;
    for (size_t at = 0; at < s.image.size(); at += 1024) coarse.insert(at);
    cuts = coarse;
    for (size_t at = block.first_header_offset; at < s.image.size(); at += 97) cuts.insert(at);
    for (size_t at = block.first_header_offset; at + 4 <= s.image.size(); at++) {
      if (s.image[at] != 'P' || s.image[at + 1] != 'K') continue;
      for (size_t d : {0, 1, 4, 22, 30, 46, 47}) cuts.insert(at + d);
    }
    for (size_t at = block.end_record_offset; at <= s.image.size(); at++) {
      coarse.insert(at);  // the probe's own bytes and the end record
    }
    Bytes unprobed = s.image;
    PutLong(unprobed, BlockAt(unprobed) + offsetof(BuildParameterBlock, end_record_offset), 0);
    Reseal(unprobed);
    for (const Bytes* image : std::vector<const Bytes*>{&s.image, &unprobed}) {
      for (size_t cut : image == &s.image ? coarse : cuts) {
        if (cut >= image->size()) continue;
        Bytes copy(image->begin(), image->begin() + (long)cut);
        CaseResult r = RunCase(s, copy, "");
        std::string what = std::string(s.name) + (image == &s.image ? "" : ", unprobed") +
                           ": cut at " + std::to_string(cut);
        if (cut < BlockAt(s.image) + sizeof(BuildParameterBlock)) {
          // No parameter block left: the runner refuses the file, as Windows
          // refuses to start a cut executable.
          EXPECT_EQ(r.status, 2) << what;
          EXPECT_TRUE(r.boxes.empty()) << what;
          EXPECT_EQ(r.problem, "") << what;
        } else if (r.status == 0) {
          // Only a cut in what follows the end record's fields leaves the archive whole.
          EXPECT_TRUE(r.complete) << what;
          EXPECT_GE(cut, block.end_record_offset + 22) << what;
          EXPECT_EQ(r.problem, "") << what;
        } else {
          ExpectFailure(r, what);
        }
        points++;
      }
    }
  }
  printf("fault points for cuts: %d\n", points);
}

}  // namespace
