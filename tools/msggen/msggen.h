// arkivo-msggen: builds the stub's embedded message table and dialog templates.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

constexpr int kMessageCount = 52;
constexpr size_t kMainTemplateSize = 642;
constexpr size_t kPasswordTemplateSize = 406;
constexpr size_t kTemplateTail = 8;  // zero bytes behind each template
constexpr size_t kTableSize = 5619;
constexpr size_t kTableLimit = 5617;
constexpr size_t kTemplateCopySize = 1024;

// The 52 texts in the OEM code page, as the table numbers them.
std::vector<std::string> MessageTexts();
Bytes MainDialogTemplate();
Bytes PasswordDialogTemplate();
