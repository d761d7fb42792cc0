// Placeholder generator: an empty table until the real one lands.
#include <stdio.h>
// Takes exactly one argument, the output path: any other count returns 2, and a file that cannot
// be opened returns 1.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "w");
  if (!f) return 1;
  // Every offset is zero-initialised, and each stream declares four bytes but a length of 2.
  fprintf(f,
          "#include \"startup/messages.h\"\n"
          "const uint32_t message_offsets[MESSAGE_COUNT + 1] = {};\n"
          "const uint8_t message_stream[4] = {3, 0};\n"
          "const uint32_t message_stream_length = 2;\n"
          "const uint8_t password_stream[4] = {3, 0};\n"
          "const uint32_t password_stream_length = 2;\n");
  // A failed close, where buffered writes get flushed, also ends with status 1.
  return fclose(f) != 0;
}
