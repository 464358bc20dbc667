/* Prints the version resource of a Windows file as Windows reads it: the
 * fixed file and product versions, the file type and every string. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

/* Loads the whole version resource into one heap block and looks everything up in it.
   VerQueryValueA hands back pointers into that block, so it is freed only after the last print.
   The strings come last because their paths need the language and code page from the translation
   table. A missing string is printed as such and is no failure. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: version_info FILE\n");
    return 2;
  }
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &unused);
  void* data = size ? malloc(size) : NULL;
  if (!data || !GetFileVersionInfoA(argv[1], 0, size, data)) {
    fprintf(stderr, "%s: no version resource (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  /* The length is tested before the signature, so a short block is not read past its end. */
  if (!VerQueryValueA(data, "\\", (void**)&fixed, &length) || length < sizeof *fixed ||
      fixed->dwSignature != 0xFEEF04BD) {
    fprintf(stderr, "%s: no fixed file information\n", argv[1]);
    return 1;
  }
  /* Each DWORD packs two 16-bit parts, high one first: 0x00010002 prints as 1.2. */
  printf("fixed file version %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
         fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
         fixed->dwFileVersionLS & 0xFFFF);
  printf("fixed product version %lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
         fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
         fixed->dwProductVersionLS & 0xFFFF);
  printf("file type %s\n", fixed->dwFileType == VFT_DLL   ? "dll"
                           : fixed->dwFileType == VFT_APP ? "app"
                                                          : "other");

  struct {
    WORD language, code_page;
  }* translation = NULL;
  if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &length) ||
      length < sizeof *translation) {
    fprintf(stderr, "%s: no translation table\n", argv[1]);
    return 1;
  }
  static const char* const names[] = {"CompanyName",  "FileDescription", "FileVersion",
                                      "InternalName", "LegalCopyright",  "OriginalFilename",
                                      "ProductName",  "ProductVersion"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char path[128];
    /* Block names are eight hex digits, so the zero padding matters: language 0x0409 with code
       page 1200 gives 040904b0. Only the first translation entry is used. */
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
             translation->code_page, names[i]);
    char* value = NULL;
    if (!VerQueryValueA(data, path, (void**)&value, &length)) value = NULL;
    printf("%s=%s\n", names[i], value ? value : "(none)");
  }
  free(data);
  return 0;
}
