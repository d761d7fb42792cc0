// arkivo-sfx-build: images from folders and from the ZIPs of common writers,
// checked field by field and walked the way the stub walks them; refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "image_support.h"

using namespace image_test;

static bool HaveStub() { return std::filesystem::exists(Bin("arkivo-sfx-stub.exe")); }

static std::string BuilderCommand() { return Quote(Bin("arkivo-sfx-build")); }

// ---- the stub's view of an image ----

static uint32_t key0, key1, key2;
static void UpdateKeys(uint8_t b) {
  key0 = (uint32_t)crc32(key0 ^ 0xFFFFFFFFu, &b, 1) ^ 0xFFFFFFFFu;
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  uint8_t k = (uint8_t)(key1 >> 24);
  key2 = (uint32_t)crc32(key2 ^ 0xFFFFFFFFu, &k, 1) ^ 0xFFFFFFFFu;
}
static uint8_t Decrypt(uint8_t c) {
  uint32_t t = (key2 | 2) & 0xFFFF;
  uint8_t plain = c ^ (uint8_t)((t * (t ^ 1)) >> 8);
  UpdateKeys(plain);
  return plain;
}

static bool Inflate(const Bytes& in, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = (uInt)in.size();
  char chunk[16384];
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out->append(chunk, sizeof chunk - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

// What the stub would extract: file name -> "crc size" of the content, and
// the folder entries; `error` says where the walk would fail. Beyond the
// stub's own rules it insists on what the builder promises: a 16-byte
// descriptor with its signature and the real values behind bit 3.
struct Walk {
  std::string error;
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
  uint64_t total = 0;
};

static std::string Digest(const std::string& content) {
  char text[32];
  snprintf(text, sizeof text, "%08x %zu",
           (unsigned)crc32(0, reinterpret_cast<const Bytef*>(content.data()), (uInt)content.size()),
           content.size());
  return text;
}

static Walk WalkLikeTheStub(const Bytes& image, const char* password = nullptr) {
  Walk w;
  BuildParameterBlock b = Block(image);
  size_t p = b.first_header_offset;
  auto fail = [&](const std::string& why) {
    w.error = why + " at " + std::to_string(p);
    return w;
  };
  for (;;) {
    if (p + 4 > image.size()) return fail("signature cut short");
    uint32_t signature = Long(image, p);
    size_t record = p;
    p += 4;
    if (signature == 0x04034B50u) {
      if (p + 26 > image.size()) return fail("local header cut short");
      uint16_t flags = Word(image, p + 2), method = Word(image, p + 4), time = Word(image, p + 6);
      uint32_t crc = Long(image, p + 10), compressed = Long(image, p + 14), size = Long(image, p + 18);
      uint16_t n = Word(image, p + 22), m = Word(image, p + 24);
      if (n > 200) return fail("name over 200 bytes");
      p += 26;
      std::string name(image.begin() + p, image.begin() + p + n);
      p += n + m;
      w.total += size;
      if (p + compressed > image.size()) return fail("data cut short");
      if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        if (size != 0) return fail("folder entry with data");
        w.folders.push_back(name);
        p += compressed;
      } else {
        Bytes data(image.begin() + p, image.begin() + p + compressed);
        p += compressed;
        if (flags & 1) {
          if (!password) return fail("encrypted member without a password");
          key0 = 0x12345678u, key1 = 0x23456789u, key2 = 0x34567890u;
          for (const char* c = password; *c; c++) UpdateKeys((uint8_t)*c);
          uint8_t check = 0;
          for (size_t i = 0; i < data.size(); i++) {
            data[i] = Decrypt(data[i]);
            if (i == 11) check = data[i];
          }
          if (check != ((flags & 8) ? time >> 8 : crc >> 24)) return fail("password check of " + name);
          data.erase(data.begin(), data.begin() + 12);
        }
        std::string content;
        if (compressed == 0) {
        } else if (method == 0) {
          content.assign(data.begin(), data.end());
        } else if (method == 8) {
          Inflate(data, &content);
        } else {
          return fail("method " + std::to_string(method));
        }
        if ((uint32_t)crc32(0, reinterpret_cast<const Bytef*>(content.data()), (uInt)content.size()) != crc)
          return fail("bad CRC for " + name);
        w.files[name] = Digest(content);
      }
      if (flags & 8) {
        if (p + 16 > image.size() || Long(image, p) != 0x08074B50u || Long(image, p + 4) != crc ||
            Long(image, p + 8) != compressed || Long(image, p + 12) != size)
          return fail("descriptor not in its 16-byte form");
        p += 16;
      }
    } else if (signature == 0x02014B50u) {
      if (p + 42 > image.size()) return fail("central header cut short");
      if (Word(image, p + 24) > 200) return fail("central name over 200 bytes");
      p += 42 + Word(image, p + 24) + Word(image, p + 26) + Word(image, p + 28);
    } else if (signature == 0x06054B50u) {
      if (record != b.end_record_offset) return fail("end record not where the block says");
      p += 18 + Word(image, p + 16);
      for (size_t i = p; i < image.size(); i++)
        if (image[i] != 0) return fail("no zero fill behind the archive");
      return w;
    } else if (signature != 0x30304B50u) {
      return fail("invalid ZIP header");
    }
  }
}

// The fields of the image against the stub it was made from.
static void CheckLayout(const Bytes& image, const Bytes& stub) {
  size_t pe = PeOffset(image), opt = pe + 24, table = SectionTable(image);
  uint16_t count = Word(image, pe + 6);
  ASSERT_EQ(count, Word(stub, pe + 6) + 1);
  size_t payload = table + 40 * (count - 1);
  BuildParameterBlock b = Block(image);
  size_t block = BlockAt(image);

  // Only the section count, two sizes, the new section header and the block change.
  std::vector<std::pair<size_t, size_t>> changed = {
      {pe + 6, 2}, {opt + 8, 4}, {opt + 56, 4}, {payload, 40}, {block + 8, 52}};
  for (size_t i = 0; i < stub.size(); i++) {
    bool expected = false;
    for (auto& [at, n] : changed) expected |= i >= at && i < at + n;
    if (!expected) {
      ASSERT_EQ(image[i], stub[i]) << "stub byte " << i;
    }
  }
  EXPECT_EQ(std::string(image.begin() + payload, image.begin() + payload + 8), "_arkivo_");
  EXPECT_EQ(Long(image, payload + 36), 0xE2000040u);
  EXPECT_EQ(Long(image, payload + 20), b.header_offset);
  uint32_t raw = Long(image, payload + 16);
  EXPECT_EQ(b.header_offset % 512, 0u);
  EXPECT_EQ(raw % 512, 0u);
  EXPECT_EQ(image.size(), (size_t)b.header_offset + raw);
  EXPECT_GE(b.header_offset, stub.size());
  EXPECT_LT(b.header_offset, stub.size() + 512);
  uint32_t address = Long(image, payload + 12), virtual_size = Long(image, payload + 8);
  size_t previous = payload - 40;
  EXPECT_EQ(address, (Long(image, previous + 12) + Long(image, previous + 8) + 0xFFF) & ~0xFFFu);
  EXPECT_EQ(Long(image, opt + 56), address + ((virtual_size + 0xFFF) & ~0xFFFu));
  EXPECT_EQ(virtual_size, Block(image).end_record_offset + 22 + Word(image, b.end_record_offset + 20) -
                              b.header_offset);

  // The header: five strings, the archive right behind them.
  size_t at = b.header_offset;
  for (int k = 0; k < 5; k++) {
    while (image.at(at) != 0) at++;
    at++;
  }
  EXPECT_EQ(b.first_header_offset, at);
  EXPECT_EQ(Long(image, b.end_record_offset), 0x06054B50u);
  EXPECT_EQ(Long(image, b.end_record_offset + 16) + Long(image, b.end_record_offset + 12),
            b.end_record_offset);
  EXPECT_EQ(b.complete_word, 0xFFFF);
  EXPECT_EQ(b.entry_point, Long(image, opt + 16));
  EXPECT_TRUE(b.flags & 0x20);
  Bytes reserved(b.reserved1, b.reserved1 + 10), reserved2(b.reserved2, b.reserved2 + 10);
  EXPECT_EQ(reserved, Bytes(10, 0));
  EXPECT_EQ(reserved2, Bytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(b.reserved3[0] | b.reserved3[1], 0);
  if (b.image_crc != 0) {
    EXPECT_EQ(b.image_crc, ImageCrc(image));
  }
}

typedef std::map<std::string, std::string> Files;

// ZIPs read by python, in one run: name -> "crc size" of every file, as that
// reader sees them. Each ZIP may come with its password.
static std::vector<Files> Listings(const Scratch& dir,
                                   const std::vector<std::pair<std::string, std::string>>& zips) {
  std::string script =
      "import sys,zipfile,zlib\n"
      "args=sys.argv[1:]\n"
      "for name,pw in zip(args[0::2],args[1::2]):\n"
      "  print('=')\n"
      "  z=zipfile.ZipFile(name)\n"
      "  for i in z.infolist():\n"
      "    if i.is_dir(): continue\n"
      "    d=z.read(i,pwd=pw.encode() or None)\n"
      "    print('%s\\t%08x %d'%(i.filename,zlib.crc32(d),len(d)))\n";
  WriteText(dir / "listing.py", script);
  std::string command = "python3 listing.py";
  for (auto& [zip, password] : zips) command += " " + Quote(zip) + " " + Quote(password);
  Outcome o = Shell(dir, command);
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<Files> listings;
  std::stringstream lines(o.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "=")
      listings.emplace_back();
    else if (!listings.empty())
      listings.back()[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
  }
  listings.resize(zips.size());
  return listings;
}

class Builder : public ::testing::Test {
 protected:
  Scratch dir;
  Bytes stub;
  void SetUp() override {
    if (!HaveStub()) GTEST_SKIP() << "no cross-built stub";
    stub = ReadBytes(Bin("arkivo-sfx-stub.exe"));
    Outcome made = Shell(dir,
                         "mkdir -p sample/docs/empty sample/bin && seq 1 6000 > sample/docs/numbers.txt && "
                         "head -c 5000 /dev/urandom > sample/bin/noise.bin && : > sample/empty.txt && "
                         "echo hello > sample/readme.txt");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Builder, FolderRoundTrip) {
  // Times in local time: the zone is far from UTC so a mix-up shows.
  ASSERT_EQ(Shell(dir, "mkdir -p sample/caf\xc3\xa9 && echo x > sample/caf\xc3\xa9/men\xc3\xbc.txt && "
                       "export TZ=Asia/Tokyo && touch -d '2001-02-03 04:05:07' sample/readme.txt && "
                       "touch -d '1975-06-01 12:00:00' sample/empty.txt")
                .status,
            0);
  Outcome built = Shell(dir, "TZ=Asia/Tokyo " + BuilderCommand() + " sample -o out.exe --info Hi");
  ASSERT_EQ(built.status, 0) << built.err;
  Bytes image = ReadBytes(dir / "out.exe");
  CheckLayout(image, stub);
  EXPECT_EQ(Block(image).flags, 0x20u | BF_CRC_SKIPS_HEADERS);

  std::string script =
      "import os,sys,zipfile,zlib\n"
      "z=zipfile.ZipFile('out.exe')\n"
      "assert z.testzip() is None\n"
      "seen={}\n"
      "for root,dirs,files in os.walk('sample'):\n"
      "  rel=os.path.relpath(root,'sample').replace(os.sep,'/')\n"
      "  pre='' if rel=='.' else rel+'/'\n"
      "  if pre: seen[pre]=None\n"
      "  for f in files:\n"
      "    seen[pre+f]=open(os.path.join(root,f),'rb').read()\n"
      "names=[i.filename for i in z.infolist()]\n"
      "assert sorted(names)==sorted(seen), (names, list(seen))\n"
      "for i in z.infolist():\n"
      "  if seen[i.filename] is not None: assert z.read(i)==seen[i.filename], i.filename\n"
      "info={i.filename:i for i in z.infolist()}\n"
      "print(info['readme.txt'].date_time, info['empty.txt'].date_time)\n"
      "print(info['docs/numbers.txt'].compress_type, info['bin/noise.bin'].compress_type)\n"
      "print(info['caf\\u00e9/men\\u00fc.txt'].flag_bits & 0x800)\n";
  WriteText(dir / "check.py", script);
  Outcome checked = Shell(dir, "python3 check.py");
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "(2001, 2, 3, 4, 5, 6) (1980, 1, 1, 0, 0, 0)\n8 0\n2048\n");

  Walk w = WalkLikeTheStub(image);
  EXPECT_EQ(w.error, "");
  EXPECT_EQ(w.files, Listings(dir, {{"out.exe", ""}})[0]);
  EXPECT_EQ(w.folders, (std::vector<std::string>{"bin/", "caf\xc3\xa9/", "docs/", "docs/empty/"}));
  EXPECT_EQ(Block(image).total_size, w.total);
}

TEST_F(Builder, ArchivesOfCommonWriters) {
  // Python writing to a pipe: descriptors with signature, sizes only behind the data.
  WriteText(dir / "pystream.py",
            "import sys,zipfile\n"
            "class Pipe:\n"
            "  def __init__(s,f): s.f=f\n"
            "  def write(s,b): return s.f.write(b)\n"
            "  def flush(s): pass\n"
            "with open('pystream.zip','wb') as f, zipfile.ZipFile(Pipe(f),'w',zipfile.ZIP_DEFLATED) as z:\n"
            "  z.write('sample/docs/numbers.txt','numbers.txt')\n"
            "  z.writestr('dir/','')\n"
            "  z.write('sample/readme.txt','readme.txt')\n");
  // An old writer's descriptor: 12 bytes, no signature.
  WriteText(dir / "bare.py",
            "import struct,sys,zlib\n"
            "out=b'';entries=[]\n"
            "for name,data in [(b'one.txt',b'first '*300),(b'two.txt',b'second')]:\n"
            "  c=zlib.compressobj(9,zlib.DEFLATED,-15);comp=c.compress(data)+c.flush()\n"
            "  crc=zlib.crc32(data);off=len(out)\n"
            "  out+=struct.pack('<IHHHHHIIIHH',0x04034b50,20,8,8,0,0x21,0,0,0,len(name),0)+name+comp\n"
            "  out+=struct.pack('<III',crc,len(comp),len(data))\n"
            "  central=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,20,8,8,0,0x21,crc,len(comp),"
            "len(data),len(name),0,0,0,0,0,off)+name\n"
            "  entries.append(central)\n"
            "if len(sys.argv)>1: entries.reverse()\n"
            "cd=b''.join(entries)\n"
            "out+=cd+struct.pack('<IHHHHIIH',0x06054b50,0,0,2,2,len(cd),len(out),0)\n"
            "open('bare.zip','wb').write(out)\n");
  struct Case {
    const char* writer;
    std::string command;
    const char* password;
  } const cases[] = {
      {"zip", "cd sample && zip -qr ../in.zip .", nullptr},
      {"zip to a pipe", "cd sample && zip -qr - . | cat > ../in.zip", nullptr},
      {"zip -fd", "cd sample && zip -qr -fd ../in.zip .", nullptr},
      {"zip from stdin to a pipe", "seq 1 3000 | zip -q -fz- - - | cat > in.zip", nullptr},
      {"zip -fd from stdin", "seq 1 3000 | zip -q -fd in.zip -", nullptr},
      {"zip -e to a pipe", "cd sample && zip -qr -P secret - . | cat > ../in.zip", "secret"},
      {"zip -e", "cd sample && zip -qr -P secret ../in.zip .", "secret"},
      {"7z", "cd sample && 7z a -tzip -bd -bso0 ../in.zip .", nullptr},
      {"bsdtar", "cd sample && bsdtar -a -cf ../in.zip .", nullptr},
      {"python to a pipe", "python3 pystream.py && mv pystream.zip in.zip", nullptr},
      {"bare descriptors", "python3 bare.py && mv bare.zip in.zip", nullptr},
      {"central directory in reverse", "python3 bare.py reverse && mv bare.zip in.zip", nullptr},
      {"a prefix before the archive", "cd sample && zip -qr ../p.zip . && cd .. && (printf PREFIX; cat p.zip) > in.zip",
       nullptr},
      {"zip -A behind a program", "(cat " + Quote(Bin("arkivo-sfx-stub.exe")) + " p.zip) > in.zip && zip -qA in.zip",
       nullptr},
      {"a self-extractor", BuilderCommand() + " p.zip -o in.zip --info again", nullptr},
  };
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(cases[k].writer);
    std::string in = "in" + std::to_string(k) + ".zip", out = "out" + std::to_string(k) + ".exe";
    Outcome made = Shell(dir, "(" + cases[k].command + ") && mv in.zip " + in);
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome built = Shell(dir, BuilderCommand() + " " + in + " -o " + out);
    ASSERT_EQ(built.status, 0) << built.err;
  }
  std::vector<std::pair<std::string, std::string>> zips;
  for (size_t k = 0; k < std::size(cases); k++) {
    std::string password = cases[k].password ? cases[k].password : "";
    zips.push_back({"in" + std::to_string(k) + ".zip", password});
    zips.push_back({"out" + std::to_string(k) + ".exe", password});
  }
  std::vector<Files> read = Listings(dir, zips);
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.writer);
    Bytes image = ReadBytes(dir / ("out" + std::to_string(k) + ".exe"));
    CheckLayout(image, stub);
    EXPECT_EQ((Block(image).flags & 0x100) != 0, c.password != nullptr);
    Walk w = WalkLikeTheStub(image, c.password);
    EXPECT_EQ(w.error, "");
    EXPECT_FALSE(read[2 * k].empty());
    EXPECT_EQ(w.files, read[2 * k]);
    EXPECT_EQ(read[2 * k + 1], read[2 * k]);
    EXPECT_EQ(Block(image).total_size, w.total);
  }
}

TEST_F(Builder, RawOnlyMovesOffsets) {
  ASSERT_EQ(Shell(dir, "cd sample && zip -qr - . | cat > ../piped.zip && zip -qr -Z bzip2 ../bz.zip .").status,
            0);
  for (const char* input : {"piped.zip", "bz.zip"}) {
    SCOPED_TRACE(input);
    Outcome built = Shell(dir, BuilderCommand() + " --raw " + input + " -o raw.exe");
    ASSERT_EQ(built.status, 0) << built.err;
    Bytes image = ReadBytes(dir / "raw.exe"), zip = ReadBytes(dir / input);
    CheckLayout(image, stub);
    BuildParameterBlock b = Block(image);
    size_t differing = 0;
    for (size_t i = 0; i < zip.size(); i++) differing += image[b.first_header_offset + i] != zip[i];
    size_t entries = Word(zip, zip.size() - 22 + 10);
    EXPECT_LE(differing, 4 * (entries + 1));
    EXPECT_GT(differing, 0u);
    std::vector<Files> read = Listings(dir, {{"raw.exe", ""}, {input, ""}});
    EXPECT_EQ(read[0], read[1]);
  }
  // The streamed archive as written: the stub would lose its way.
  ASSERT_EQ(Shell(dir, BuilderCommand() + " --raw piped.zip -o raw.exe").status, 0);
  EXPECT_NE(WalkLikeTheStub(ReadBytes(dir / "raw.exe")).error, "");
  // A plain archive needs no change beyond its offsets.
  ASSERT_EQ(Shell(dir, "cd sample && zip -qr ../plain.zip . && " + BuilderCommand() + " --raw ../plain.zip -o ../raw.exe && " +
                           BuilderCommand() + " ../plain.zip -o ../normal.exe")
                .status,
            0);
  EXPECT_EQ(ReadBytes(dir / "raw.exe"), ReadBytes(dir / "normal.exe"));
}

TEST_F(Builder, OptionsFillHeaderAndFlags) {
  ASSERT_EQ(Shell(dir, "cd sample && zip -qr ../in.zip .").status, 0);
  struct Case {
    std::string options;
    uint32_t flags;
    std::vector<std::string> strings;
  } cases[] = {
      {"", 0, {"", "", "", "", ""}},
      {"--folder 'C:\\Setup' --prompt 'Go on?' --caption 'My caption' --info 'About this'", BF_CUSTOM_CAPTION,
       {"C:\\Setup", "", "Go on?", "My caption", "About this"}},
      {"--caption=", BF_CUSTOM_CAPTION, {"", "", "", "", ""}},
      {"--setup-caption", BF_SETUP_CAPTION, {"", "", "", "", ""}},
      {"--unattended", BF_UNATTENDED, {"", "", "", "", ""}},
      {"--overwrite", BF_OVERWRITE, {"", "", "", "", ""}},
      {"--prompt-asks", BF_PROMPT_ASKS, {"", "", "", "", ""}},
      {"--prompt-okcancel", BF_PROMPT_OKCANCEL, {"", "", "", "", ""}},
      {"--crc-covers-headers --crc-skips-headers", 0, {"", "", "", "", ""}},
      {"--crc-skips-headers --crc-covers-headers", 0, {"", "", "", "", ""}},
      {"--no-image-crc", 0, {"", "", "", "", ""}},
      {"--folder " + std::string(260, 'f') + " --prompt " + std::string(513, 'p') + " --info " +
           std::string(1256 - 260 - 513 - 5, 'i'),
       0,
       {std::string(260, 'f'), "", std::string(513, 'p'), "", std::string(1256 - 260 - 513 - 5, 'i')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.substr(0, 60));
    Outcome built = Shell(dir, BuilderCommand() + " in.zip -o out.exe " + c.options);
    ASSERT_EQ(built.status, 0) << built.err;
    Bytes image = ReadBytes(dir / "out.exe");
    CheckLayout(image, stub);
    BuildParameterBlock b = Block(image);
    // The image CRC leaves the headers out unless the last word says otherwise.
    bool covers = c.options.size() >= 20 && c.options.substr(c.options.size() - 20) == "--crc-covers-headers";
    EXPECT_EQ(b.flags, c.flags | 0x20 | (covers ? 0 : BF_CRC_SKIPS_HEADERS));
    EXPECT_EQ(b.image_crc == 0, c.options == "--no-image-crc");
    std::vector<std::string> strings;
    size_t at = b.header_offset;
    for (int k = 0; k < 5; k++) {
      strings.push_back(reinterpret_cast<const char*>(image.data() + at));
      at += strings.back().size() + 1;
    }
    EXPECT_EQ(strings, c.strings);
  }
}

TEST_F(Builder, RefusesWithAReasonAndLeavesNothing) {
  WriteText(dir / "overlap.py",
            "import struct,zlib\n"
            "data=b'hello';crc=zlib.crc32(data);name=b'a.txt'\n"
            "out=b''\n"
            "for n in (b'a.txt',b'b.txt'):\n"
            "  out+=struct.pack('<IHHHHHIIIHH',0x04034b50,10,0,0,0,0x21,crc,5,5,5,0)+n+data\n"
            "cd=b''\n"
            "for n,size,at in ((b'a.txt',10,0),(b'b.txt',5,40)):\n"
            "  cd+=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,10,0,0,0,0x21,crc,size,size,5,0,0,0,0,0,at)+n\n"
            "out+=cd+struct.pack('<IHHHHIIH',0x06054b50,0,0,2,2,len(cd),len(out),0)\n"
            "open('overlap.zip','wb').write(out)\n"
            "import zipfile\n"
            "with zipfile.ZipFile('long.zip','w') as z: z.writestr('n'*201,'x')\n"
            "with zipfile.ZipFile('unsafe.zip','w') as z: z.writestr('a/../../up.txt','x')\n"
            // Names as the stub reads them: the local header's, up to a NUL.
            "def one(local_name, central_name, data, path):\n"
            "  crc=zlib.crc32(data)\n"
            "  out=struct.pack('<IHHHHHIIIHH',0x04034b50,10,0,0,0,0x21,crc,len(data),len(data),len(local_name),0)+local_name+data\n"
            "  cd=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,10,0,0,0,0x21,crc,len(data),len(data),len(central_name),0,0,0,0,0,0)+central_name\n"
            "  open(path,'wb').write(out+cd+struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cd),len(out),0))\n"
            "one(b'd/\\0x', b'd/\\0x', b'data', 'nulfolder.zip')\n"
            "one(b'../up.txt', b'up.txt', b'data', 'localunsafe.zip')\n");
  ASSERT_EQ(Shell(dir,
                  "python3 overlap.py && echo 'not an archive' > text.zip && : > empty.zip && "
                  "(cd sample && zip -qr -Z bzip2 ../bz.zip . && zip -qr ../ok.zip .) && "
                  "seq 1 100 | zip -q z64.zip - && 7z a -tzip -pX -mem=AES256 -bso0 aes.zip sample/readme.txt && "
                  "mkdir taken && " +
                  BuilderCommand() + " ok.zip -o built.exe && cp " + Quote(Bin("arkivo-sfx-stub.exe")) +
                  " twice.exe && printf 'QVX\\001sfx\\002' >> twice.exe")
                .status,
            0);
  // A stub whose headers end right behind its section table.
  Bytes cramped = stub;
  size_t table_end = SectionTable(cramped) + 40 * Word(cramped, PeOffset(cramped) + 6);
  PutLong(cramped, PeOffset(cramped) + 24 + 60, (uint32_t)table_end + 39);
  WriteBytes(dir / "cramped.exe", cramped);

  struct Case {
    std::string arguments;
    const char* reason;
  } cases[] = {
      {"text.zip", "not a ZIP archive"},
      {"empty.zip", "not a ZIP archive"},
      {"missing.zip", "missing.zip"},
      {"bz.zip", "member 'docs/numbers.txt': compression method 12"},
      {"long.zip", "name longer than 200 bytes"},
      {"unsafe.zip", "member 'a/../../up.txt': unsafe name"},
      {"nulfolder.zip", "folder entry with data"},
      // The local name, which the stub goes by, is the unsafe one.
      {"localunsafe.zip", "member 'up.txt': the local header names it '../up.txt'"},
      {"z64.zip", "Zip64"},
      {"aes.zip", "member 'sample/readme.txt': AES"},
      {"overlap.zip", "'a.txt' and 'b.txt' overlap"},
      {"ok.zip --folder " + std::string(261, 'f'), "folder"},
      {"ok.zip --prompt " + std::string(514, 'p'), "prompt"},
      {"ok.zip --caption " + std::string(65, 'c'), "caption"},
      {"ok.zip --info " + std::string(512, 'i'), "info"},
      {"ok.zip --folder " + std::string(260, 'f') + " --prompt " + std::string(513, 'p') + " --info " +
           std::string(1256 - 260 - 513 - 4, 'i'),
       "1256"},
      {"ok.zip --stub text.zip", "not a Windows program"},
      {"ok.zip --stub missing.exe", "missing.exe"},
      {"ok.zip --stub built.exe", "already a self-extractor"},
      {"ok.zip --stub twice.exe", "2 build parameter blocks"},
      {"ok.zip --stub cramped.exe", "no room for one more section header"},
      {"ok.zip --sign missing.pfx", "missing.pfx"},
      {"ok.zip --sign-password-file text.zip", "--sign-password-file needs --sign"},
      {"ok.zip --bogus", "unknown option --bogus"},
      {"ok.zip", "-o OUTPUT.exe"},
  };
  std::vector<std::string> before = Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 60));
    bool has_output = c.arguments != "ok.zip";
    Outcome o = Shell(dir, BuilderCommand() + " " + c.arguments + (has_output ? " -o out.exe" : ""));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.err.rfind("arkivo-sfx-build: ", 0), 0u) << o.err;
    EXPECT_EQ(Names(), before);
  }

  // Unwritable output: the folder is missing, or the name is a folder.
  for (const char* output : {"nowhere/out.exe", "taken"}) {
    SCOPED_TRACE(output);
    Outcome o = Shell(dir, BuilderCommand() + " ok.zip -o " + output);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
  }
}

// A spanned build that fails, before or while the volumes are written (a
// record larger than a volume, a full disk), leaves neither a half set nor
// its scratch files, and a set made before stays as it was.
TEST_F(Builder, SpannedSetRefusalsLeaveNothing) {
  WriteText(dir / "limit.py",
            "import os,resource,signal,sys\n"
            "signal.signal(signal.SIGXFSZ,signal.SIG_IGN)\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE,(int(sys.argv[1]),)*2)\n"
            "os.execvp(sys.argv[2],sys.argv[2:])\n");
  // The archive fits under 120,000 bytes; disk 1, the self-extractor and the
  // archive, does not.
  ASSERT_EQ(Shell(dir, "mkdir noise && head -c 100000 /dev/urandom > noise/n.bin && " + BuilderCommand() +
                           " --quiet --span 3000 --span-zip sample -o out.exe > /dev/null")
                .status,
            0);
  std::string set_before = Shell(dir, "find out.disks -type f | sort | xargs cksum").out;
  ASSERT_NE(set_before.find("disk3/out.ZIP"), std::string::npos);
  std::vector<std::string> before = Names();
  struct Case {
    std::string arguments;
    const char* reason;
  } cases[] = {
      {"--span 40 --span-zip sample", "--span 40 is too small for a record of "},
      {"--span 33000 sample", "leaves no room on disk 1 beside the "},
      {"--span 1000 missing", "missing"},
      {"--span 100000000 noise", "cannot write out.disks/disk1/out.exe: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string limit = c.arguments.find("noise") != std::string::npos ? "python3 limit.py 120000 " : "";
    Outcome o = Shell(dir, limit + BuilderCommand() + " " + c.arguments + " -o out.exe");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Shell(dir, "find out.disks -type f | sort | xargs cksum").out, set_before);
  }
}

// The builder finds the block by its marker, and the stub must never be
// taken for part of the archive.
TEST(Stub, HoldsOneBlockAndNoRecordSignature) {
  if (!HaveStub()) GTEST_SKIP() << "no cross-built stub";
  Bytes stub = ReadBytes(Bin("arkivo-sfx-stub.exe"));
  std::string text(stub.begin(), stub.end());
  std::string marker = {'Q', 'V', 'X', 1, 's', 'f', 'x', 2};
  EXPECT_NE(text.find(marker), std::string::npos);
  EXPECT_EQ(text.find(marker, text.find(marker) + 1), std::string::npos);
  for (std::string tail : {"\x03\x04", "\x07\x08", "\x01\x02", "\x05\x06", "\x30\x30"})
    EXPECT_EQ(text.find("PK" + tail), std::string::npos) << (int)tail[0];
}

// Archives that today's writers make and the stub would get wrong, each made
// here by hand: what the builder rewrites and what it refuses.
TEST_F(Builder, NormalisesAndRefusesMembers) {
  WriteText(dir / "make.py",
            "import struct,sys,zlib\n"
            "def unicode_path(text,raw):\n"
            "  u=text.encode();return struct.pack('<HHBI',0x7075,5+len(u),1,zlib.crc32(raw))+u\n"
            "def write(path,members):\n"
            "  out=b'';cd=b''\n"
            "  for m in members:\n"
            "    name=m['name'];data=m.get('data',b'');method=m.get('method',8)\n"
            "    if method==8 and data:\n"
            "      c=zlib.compressobj(9,zlib.DEFLATED,-15);comp=c.compress(data)+c.flush()\n"
            "    else: comp=data\n"
            "    comp=m.get('comp',comp);crc=m.get('crc',zlib.crc32(data))\n"
            "    size=m.get('size',len(data));flags=m.get('flags',0)\n"
            "    lname=m.get('local_name',name);lextra=m.get('local_extra',b'');cextra=m.get('extra',b'')\n"
            "    off=len(out)\n"
            "    out+=struct.pack('<IHHHHHIIIHH',0x04034b50,20,flags,method,0,0x21,crc,len(comp),size,len(lname),len(lextra))+lname+lextra+comp\n"
            "    cd+=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,20,flags,method,0,0x21,crc,len(comp),size,len(name),len(cextra),0,0,0,m.get('attr',0x20),off)+name+cextra\n"
            "  out+=cd+struct.pack('<IHHHHIIH',0x06054b50,0,0,len(members),len(members),len(cd),len(out),0)\n"
            "  open(path,'wb').write(out)\n"
            "text=b'some text to deflate '*40\n"
            "damaged=bytes([0xff])*20\n"
            "raw=b'R\\x82sum\\x82.txt'\n"
            "cases={\n"
            " 'unicode':[dict(name=raw,data=text,extra=unicode_path('R\\u00e9sum\\u00e9.txt',raw),local_extra=unicode_path('R\\u00e9sum\\u00e9.txt',raw))],\n"
            " 'unicode-central':[dict(name=raw,local_name='R\\u00e9sum\\u00e9.txt'.encode(),flags=0x800,data=text,extra=unicode_path('R\\u00e9sum\\u00e9.txt',raw))],\n"
            " 'stale':[dict(name=raw,data=text,extra=unicode_path('Other.txt',b'x'))],\n"
            " 'names-differ':[dict(name=raw,data=text,local_extra=unicode_path('R\\u00e9sum\\u00e9.txt',raw))],\n"
            " 'plain-names-differ':[dict(name=b'a.txt',local_name=b'b.txt',data=text)],\n"
            " 'stored-sizes':[dict(name=b'a.txt',data=b'hello',method=0,size=9)],\n"
            " 'damaged':[dict(name=b'ok.txt',data=text),dict(name=b'bad.txt',data=text,comp=damaged)],\n"
            " 'cut-short':[dict(name=b'short.txt',data=text,comp=zlib.compressobj(9,zlib.DEFLATED,-15).compress(text)[:10])],\n"
            " 'bad-crc':[dict(name=b'crc.txt',data=text,crc=1234)],\n"
            " 'bad-size':[dict(name=b'size.txt',data=text,size=len(text)+1)],\n"
            " 'stored-bad-crc':[dict(name=b'st.txt',data=b'hello',method=0,crc=5)],\n"
            " 'attribute-folder':[dict(name=b'dir',method=0,attr=0x10),dict(name=b'dir/in.txt',data=text)],\n"
            " 'folder-with-data':[dict(name=b'dir',data=text,attr=0x10)],\n"
            " 'bad-utf8':[dict(name=b'a\\xc0\\xafb.txt',flags=0x800,data=text)],\n"
            " 'windows':[dict(name=n,data=text) for n in (b'd/a:b.txt',b'CON.txt',b'x/aux',b'trail.',b'q?.txt',b'Readme.txt',b'README.TXT',b'fine.txt',b'dir/LPT1 .log',b'c\\x01.txt')],\n"
            " 'utf8-case':[dict(name=n.encode(),flags=0x800,data=text) for n in ('\\u00c9t\\u00e9.txt','\\u00e9T\\u00c9.TXT','\\u03a3\\u03bf.txt','\\u03c3\\u039f.txt')],\n"
            " 'file-and-folder':[dict(name=b'Docs',data=text),dict(name=b'docs/x.txt',data=text)],\n"
            " 'twice':[dict(name=b'same.txt',data=text),dict(name=b'same.txt',data=text)],\n"
            "}\n"
            "write(sys.argv[1]+'.zip',cases[sys.argv[1]])\n");
  // What a reader sees in the image: central name, both headers' bit 11,
  // the local name equal to the central one.
  WriteText(dir / "names.py",
            "import struct,sys,zipfile\n"
            "data=open(sys.argv[1],'rb').read();z=zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "for i in z.infolist():\n"
            "  p=i.header_offset;flags,=struct.unpack('<H',data[p+6:p+8]);n,=struct.unpack('<H',data[p+26:p+28])\n"
            "  local=data[p+30:p+30+n].decode('utf-8' if flags&0x800 else 'cp437')\n"
            "  print(i.filename,i.flag_bits&0x800,flags&0x800,local==i.filename,i.extra.find(b'up')<0)\n");
  struct Case {
    const char* fixture;
    const char* options;
    std::vector<std::string> expected;  // stderr pieces on refusal; else the listing's lines
    bool refused;
  } const cases[] = {
      {"unicode", "", {"R\xc3\xa9sum\xc3\xa9.txt 2048 2048 True True"}, false},
      {"unicode-central", "", {"R\xc3\xa9sum\xc3\xa9.txt 2048 2048 True True"}, false},
      {"stale", "", {"R\xc3\xa9sum\xc3\xa9.txt 0 0 True False"}, false},
      {"names-differ", "", {"member 'R", "the local header names it 'R\xc3\xa9sum\xc3\xa9.txt'"}, true},
      {"plain-names-differ", "", {"member 'a.txt': the local header names it 'b.txt'"}, true},
      {"stored-sizes", "", {"member 'a.txt': stored, but its compressed size (5) differs from its size (9)"}, true},
      {"damaged", "", {"member 'bad.txt': damaged"}, true},
      {"cut-short", "", {"member 'short.txt': damaged"}, true},
      {"bad-crc", "", {"member 'crc.txt': damaged: its CRC does not match"}, true},
      {"bad-size", "", {"member 'size.txt': damaged: it holds 840 bytes, its headers say 841"}, true},
      {"stored-bad-crc", "", {"member 'st.txt': damaged: its CRC does not match"}, true},
      {"attribute-folder", "", {"dir/ 0 0 True True", "dir/in.txt 0 0 True True"}, false},
      {"folder-with-data", "", {"member 'dir': folder entry with data"}, true},
      {"bad-utf8", "", {"is not valid UTF-8"}, true},
      {"windows", "",
       {"8 name(s) that Windows cannot hold", "'d/a:b.txt': holds ':'", "'CON.txt': 'CON.txt' is a device name",
        "'x/aux': 'aux' is a device name", "'trail.': 'trail.' ends in a dot or a blank", "'q?.txt': holds '?'",
        "'Readme.txt' and 'README.TXT': differ only in case", "'dir/LPT1 .log': 'LPT1 .log' is a device name",
        "'c?.txt': holds a control character", "--allow-windows-unsafe-names"},
       true},
      {"utf8-case", "", {"2 name(s)", "differ only in case"}, true},
      {"file-and-folder", "", {"'Docs' and 'docs': differ only in case"}, true},
      {"twice", "", {"'same.txt': stored twice"}, true},
      {"twice", "--allow-windows-unsafe-names", {"same.txt 0 0 True True", "same.txt 0 0 True True"}, false},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.options);
    ASSERT_EQ(Shell(dir, std::string("python3 make.py ") + c.fixture).status, 0);
    before = Names();
    Outcome o = Shell(dir, BuilderCommand() + " --quiet " + c.options + " " + c.fixture + ".zip -o out.exe");
    if (c.refused) {
      EXPECT_EQ(o.status, 1) << o.out;
      for (const std::string& piece : c.expected) EXPECT_NE(o.err.find(piece), std::string::npos) << o.err;
      EXPECT_EQ(Names(), before);
      if (std::string(c.fixture) == "windows") {
        EXPECT_EQ(o.err.find("fine.txt"), std::string::npos);
      }
      continue;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    Outcome listed = Shell(dir, "python3 names.py out.exe");
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string expected;
    for (const std::string& line : c.expected) expected += line + "\n";
    EXPECT_EQ(listed.out, expected);
    Walk w = WalkLikeTheStub(ReadBytes(dir / "out.exe"));
    EXPECT_EQ(w.error, "");
    std::filesystem::remove(dir / "out.exe");
  }
}

// Folder input: names Windows cannot hold, all of them listed, unless asked.
TEST_F(Builder, FolderNamesWindowsCannotHold) {
  ASSERT_EQ(Shell(dir, "mkdir -p tree/Sub tree/sub && echo 1 > 'tree/ab:c' && echo 2 > tree/Sub/x && "
                       "echo 3 > tree/sub/X && echo 4 > tree/nul.txt && echo 5 > tree/ok.txt && "
                       "mkdir latin && echo 6 > latin/$(printf 'caf\\351')")
                .status,
            0);
  Outcome o = Shell(dir, BuilderCommand() + " tree -o out.exe");
  EXPECT_EQ(o.status, 1);
  for (const char* piece : {"3 name(s)", "'ab:c': holds ':'", "'Sub/x' and 'sub/X': differ only in case",
                            "'nul.txt': 'nul.txt' is a device name"})
    EXPECT_NE(o.err.find(piece), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.exe"));
  o = Shell(dir, BuilderCommand() + " latin -o out.exe");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("its name is not valid UTF-8"), std::string::npos) << o.err;
  o = Shell(dir, BuilderCommand() + " --quiet --allow-windows-unsafe-names tree -o out.exe");
  ASSERT_EQ(o.status, 0) << o.err;
  Walk w = WalkLikeTheStub(ReadBytes(dir / "out.exe"));
  EXPECT_EQ(w.error, "");
  EXPECT_EQ(w.files.size(), 5u);
}

// A folder far larger than the memory the builder may take: files cut into
// pieces, many small ones, data of every kind; peak resident size measured,
// also for a spanned set, whose archive alone is larger than the bound.
TEST_F(Builder, BigFolderInBoundedMemory) {
  ASSERT_EQ(Shell(dir, "mkdir -p big/many && truncate -s 256M big/sparse.bin && "
                       "head -c 24M /dev/urandom > big/noise.bin && cp big/noise.bin big/noise-copy.bin && "
                       "seq 1 4000000 > big/numbers.txt && "
                       "(cd big/many && seq 1 3000 | xargs touch && seq 1 3000 | sed 's/^/x/' | xargs -n 1000 sh -c "
                       "'for f; do echo $f > $f; done' _)")
                .status,
            0);
  WriteText(dir / "peak.py",
            "import resource,subprocess,sys\n"
            "r=subprocess.run(sys.argv[1:])\n"
            "print(r.returncode,resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss//1024)\n");
  // The fastest level, the default one with the most compressors it takes,
  // and a set of 10 MB volumes.
  struct Case {
    const char* options;
    const char* property;
  } cases[] = {{"--level 1", "peak_mb"},
               {"--threads 3", "peak_mb_default_level"},
               {"--level 1 --span 10000000", "peak_mb_spanned"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    bool spanned = strstr(c.options, "--span") != nullptr;
    Outcome o = Shell(dir, "python3 peak.py " + BuilderCommand() + " --quiet " + c.options + " big -o out.exe");
    ASSERT_EQ(o.status, 0) << o.err;
    int status = -1, peak_mb = 0;
    // The last line; a spanned build prints its labels before it.
    ASSERT_EQ(sscanf(o.out.c_str() + o.out.rfind('\n', o.out.size() - 2) + 1, "%d %d", &status, &peak_mb), 2)
        << o.out;
    EXPECT_EQ(status, 0);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizers' shadow memory and quarantine are no part of the bound.
    EXPECT_LT(peak_mb, 64);
#endif
    RecordProperty(c.property, peak_mb);
    if (spanned) {
      // The volumes joined again are the archive; nothing else is left beside them.
      Outcome joined = Shell(dir, "ls -d out.disks/disk* | sort -V | while read d; do cat $d/out.*; done > joined.zip");
      ASSERT_EQ(joined.status, 0);
      EXPECT_GE(std::distance(std::filesystem::directory_iterator(dir / "out.disks"),
                              std::filesystem::directory_iterator()),
                6);
      // unzip warns (status 1) that the set was made for disks, then tests it whole.
      Outcome tested = Shell(dir, "unzip -tq joined.zip; unzip -Z1 joined.zip | grep -vc '/$'");
      EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
      EXPECT_NE(tested.out.find("\n6004\n"), std::string::npos) << tested.out;
      continue;
    }
    Outcome tested = Shell(dir, "unzip -tq out.exe");
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    Bytes image = ReadBytes(dir / "out.exe");
    Walk w = WalkLikeTheStub(image);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.files.size(), 6004u);
    EXPECT_EQ(w.files["sparse.bin"], Digest(std::string(256u << 20, '\0')));
    EXPECT_EQ(w.files["noise-copy.bin"], w.files["noise.bin"]);
  }
  std::vector<std::string> names = Names();
  EXPECT_EQ(names, (std::vector<std::string>{"big", "joined.zip", "out.disks", "out.exe", "peak.py", "sample"}));
}

// Progress goes to a terminal only; the summary to standard output unless
// --quiet; levels and the version.
TEST_F(Builder, ProgressOnATerminalOnly) {
  // A plain build, and a set of one disk: its label comes whatever happens,
  // then the summary, which names the folder of disks and counts them.
  struct Case {
    std::string options, summary, bytes_out, quiet_out;
    long lines;
  } cases[] = {{"", "out.exe: 7 members, ", " bytes out (", "", 1},
               {" --span 100000000 --span-zip", "out.disks: 7 members, ", " bytes out on 1 disk (",
                "disk 1: label \"PKBACK# 001\"\r\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string build = BuilderCommand() + c.options + " sample -o out.exe";
    Outcome piped = Shell(dir, build);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_NE(piped.out.find(c.summary), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find(" bytes in, "), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find(c.bytes_out), std::string::npos) << piped.out;
    EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), c.lines);

    // `script` gives the builder a terminal; what it writes there comes back.
    Outcome terminal = Shell(dir, "script -qec " + Quote(build) + " /dev/null");
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.out.find("4/4 files"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("[##############################] 100%"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find(c.summary), std::string::npos) << terminal.out;
    Outcome quiet = Shell(dir, "script -qec " + Quote(build + " --quiet") + " /dev/null");
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, c.quiet_out);
  }

  Outcome version = Shell(dir, BuilderCommand() + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("arkivo-sfx-build ", 0), 0u) << version.out;
  for (const char* level : {"0", "13", "x", "5x"}) {
    Outcome o = Shell(dir, BuilderCommand() + " --level " + level + " sample -o bad.exe");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--level takes a number from 1 to 12"), std::string::npos) << o.err;
  }
  ASSERT_EQ(Shell(dir, BuilderCommand() + " --quiet --level 1 sample -o fast.exe && " + BuilderCommand() +
                           " --quiet --level 12 sample -o small.exe")
                .status,
            0);
  EXPECT_LT(std::filesystem::file_size(dir / "small.exe"), std::filesystem::file_size(dir / "fast.exe") + 1);
  EXPECT_EQ(WalkLikeTheStub(ReadBytes(dir / "fast.exe")).files, WalkLikeTheStub(ReadBytes(dir / "small.exe")).files);
}

// Files with the same content: each member extracts to its own file, plain,
// encrypted (each member under its own encryption header) and spanned; files
// of the same size but other content (in the last piece only, for a file of
// several pieces) keep theirs. The same bytes whatever the thread count.
TEST_F(Builder, CopiesOfAFileEachExtract) {
  ASSERT_EQ(Shell(dir, "mkdir -p twins/a twins/b && cd twins && seq 1 5000 > a/text.txt && "
                       "cp a/text.txt b/text.txt && cp a/text.txt text-copy.txt && "
                       "sed 's/^2500$/2501/' a/text.txt > a/other.txt && "
                       "seq 1 700000 > a/big.txt && cp a/big.txt b/big.txt && "
                       "sed '$s/^700000$/700001/' a/big.txt > big-other.txt && "
                       "head -c 3000 /dev/urandom > a/noise.bin && cp a/noise.bin b/noise.bin && "
                       "echo same > b/x && echo sane > b/y && echo same > b/z && : > a/empty && : > b/empty")
                .status,
            0);
  ASSERT_EQ(std::filesystem::file_size(dir / "twins/a/text.txt"), std::filesystem::file_size(dir / "twins/a/other.txt"));
  ASSERT_EQ(std::filesystem::file_size(dir / "twins/a/big.txt"), std::filesystem::file_size(dir / "twins/big-other.txt"));
  Files expected;
  for (auto& f : std::filesystem::recursive_directory_iterator(dir / "twins"))
    if (f.is_regular_file()) {
      Bytes b = ReadBytes(f.path());
      expected[std::filesystem::relative(f.path(), dir / "twins").string()] = Digest(std::string(b.begin(), b.end()));
    }
  ASSERT_EQ(expected.size(), 14u);
  WriteText(dir / "password.txt", "twin secret\n");

  struct Case {
    const char* name;
    std::string options;
    const char* password;
  } cases[] = {{"plain", "", nullptr},
               {"encrypted", "--password-file ../password.txt", "twin secret"},
               {"spanned", "--span 900000", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = std::string(c.name) + ".exe";
    Outcome built = Shell(dir, "cd twins && " + BuilderCommand() + " --quiet " + c.options + " . -o ../" + out);
    ASSERT_EQ(built.status, 0) << built.err;
    std::string run = "TMP=" + Quote(dir / "c") + " " + Quote(Bin("arkivo-sfx-host")) + " --drive C=c --folder 'C:\\" +
                      c.name + "' " + (c.password ? std::string("--password ") + Quote(c.password) + " " : "");
    if (std::string(c.name) == "spanned") {
      Outcome joined = Shell(dir, "cd spanned.disks && ls -d disk* | sort -V | while read d; do cat $d/spanned.*; done > ../joined.zip");
      ASSERT_EQ(joined.status, 0);
      EXPECT_EQ(Listings(dir, {{"joined.zip", ""}})[0], expected);
      run += "--drive A=" + Quote(dir / "spanned.disks/disk1");
      size_t disks = 0;
      for (auto& d : std::filesystem::directory_iterator(dir / "spanned.disks")) disks += d.is_directory();
      EXPECT_GE(disks, 3u);
      for (size_t d = 2; d <= disks; d++) run += " --insert " + Quote(dir / ("spanned.disks/disk" + std::to_string(d)));
      run += " 'A:\\spanned.exe'";
    } else {
      Bytes image = ReadBytes(dir / out);
      Walk w = WalkLikeTheStub(image, c.password);
      EXPECT_EQ(w.error, "");
      EXPECT_EQ(w.files, expected);
      EXPECT_EQ(Listings(dir, {{out, c.password ? c.password : ""}})[0], expected);
      run += out;
    }
    ASSERT_EQ(Shell(dir, "mkdir -p c/tmp").status, 0);
    Outcome extracted = Shell(dir, run);
    EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    Outcome same = Shell(dir, "diff -r twins c/" + std::string(c.name));
    EXPECT_EQ(same.status, 0) << same.out;
  }

  // Encrypted copies: the same plain data behind different headers.
  Bytes image = ReadBytes(dir / "encrypted.exe");
  std::vector<Bytes> heads;
  for (const char* name : {"a/text.txt", "b/text.txt"}) {
    auto at = std::search(image.begin(), image.end(), name, name + strlen(name));
    ASSERT_NE(at, image.end());
    size_t data = (size_t)(at - image.begin()) + strlen(name);
    ASSERT_EQ(Long(image, data - strlen(name) - 30), 0x04034B50u);
    heads.emplace_back(image.begin() + (long)data, image.begin() + (long)data + 12);
  }
  EXPECT_NE(heads[0], heads[1]);

  ASSERT_EQ(Shell(dir, BuilderCommand() + " --quiet --threads 1 twins -o one.exe && " + BuilderCommand() +
                           " --quiet --threads 3 twins -o three.exe")
                .status,
            0);
  EXPECT_EQ(ReadBytes(dir / "one.exe"), ReadBytes(dir / "three.exe"));
}
