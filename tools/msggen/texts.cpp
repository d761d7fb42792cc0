// The numbered texts. Numbers are fixed: texts no operation shows stay in
// place, and unused numbers hold the empty text.
#include "tools/msggen/msggen.h"

// Starts with kMessageCount empty strings; the generator stores each one in index order with its
// own NUL and records its offset, so a text's index is its number in the table, and an index left
// unassigned still takes one byte.
std::vector<std::string> MessageTexts() {
  std::vector<std::string> t(kMessageCount);
  t[0] = "This is an incomplete self-extractor;\nplease re-create the file and try again.";
  // Texts such as this one contain printf-style conversions like %d and %s.
  t[1] = "Please insert disk %d in drive %s.";
  t[2] = "Please insert last disk of set in drive %s.";
  t[3] = "No disk or invalid disk in drive.\nPlease insert disk number %d.";
  t[4] = "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.";
  t[5] = "No password specified";
  t[6] = "Incorrect password specified";
  t[7] = "NOAUTO";
  t[8] = "Setup";
  t[9] = "AUTO";
  t[10] = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT";
  t[11] = "Abort unzip operation?";
  t[12] = "File %s is in use by the system.  Skipping ...";
  t[13] = "Unzip Aborted";
  t[14] = "Error %d running command %s";
  t[15] = "Error changing to \"Unzip To\" folder";
  t[16] = "File %s already exists.  Overwrite file?";
  t[17] = "No folder specified.";
  // The C escape gives a single backslash, so this entry takes 5 bytes plus its NUL.
  t[18] = "\\TEMP";
  t[19] =
      "This file is intended for use under Windows 95, 98, or a system with compatible long "
      "filename support.\nOn the version of Windows you are currently running, any long filenames "
      "will probably be truncated and improper operation may result.\n\nContinue anyway?";
  // Unlike number 49, this one and number 47 end in '='.
  t[20] = "TEMP=";
  t[21] = "%d file(s) unzipped successfully";
  t[22] = "To unzip all files in %s to the specified folder press the Unzip button.";
  t[23] = "Arkivo";
  t[24] = "extensions";
  t[25] = "When &done unzipping open: ";
  // Number 26 is never assigned, so it stays empty and takes only its NUL byte.
  t[27] =
      "Arkivo not found on your system.\n\n"
      "Arkivo is an archiver for Windows that makes, opens and unzips Zip files and "
      "builds self-extracting Zip files like this one.  An evaluation copy of Arkivo "
      "can be obtained from the Arkivo home page or from the publisher of this file.";
  t[28] = "Can't create output file: %s";
  t[29] = "Unsupported compression method";
  t[30] =
      "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer "
      "error.";
  t[31] = "Invalid ZIP header.  Possible cause: file transfer error.";
  t[32] = "Could not create \"%s\" - unzip operation cancelled.";
  t[33] = "Error in folder name specfied on the command line.";
  t[34] = "Unzipping %s";
  t[35] = "Error writing to %s.  Possible cause: disk full.";
  t[36] = "Error reading %s.  Possible cause: bad disk or file transfer error.";
  t[37] = "I/O error on file.  Possible cause: file transfer error.";
  t[38] =
      "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
      "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
      "exist.\n\nYou can also unzip this file with a standard zip utility like Arkivo or PKUNZIP.";
  t[39] =
      "Zip file is damaged, truncated, or has been changed since it was created.   If you "
      "downloaded this file, try downloading again.";
  t[40] =
      "This self-extracting Zip file was created by\n\n"
      "Arkivo Self-Extractor\n\n"
      "Copyright (C) The Arkivo Project.  All rights reserved.";
  // Numbers 41 and 42 stay empty.
  t[43] =
      "This self-extracting Zip file was created by\n"
      "Arkivo Self-Extractor.\n"
      "Copyright (C) The Arkivo Project.";
  // A copy of the text, not a shared entry: the generator writes these bytes twice, once for each
  // number.
  t[44] = t[43];
  t[45] = "Drive %s is not a valid drive, unzip operation cancelled.";
  t[46] = "Cannot use command file %s\nWindows does not have a program associated to run with it.";
  t[47] = "TMP=";
  t[48] = "Unzip to Folder:";
  t[49] = "TEMP";
  t[50] =
      "Zip contains filenames longer than are allowed by\nWindows. Arkivo Self-Extractor cannot "
      "process this\nZip file.";
  // The last number, kMessageCount - 1; the 1024-byte template copy must still end within
  // kTableSize (5619), so all the texts together, counting their NULs, can take at most 4595
  // bytes.
  t[51] = "this self-extractor file";
  return t;
}
