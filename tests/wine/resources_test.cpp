// snowfall.exe's resources as Windows reads them (run under Wine): the icon group holds the
// build's .ico image for image, each size loads as an icon, the version information carries the
// project's version and names, and the manifest makes an activation context that runs as the
// invoker on Windows 10 and 11, per-monitor DPI aware. The installer's version information
// carries the same names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bgi/win32/resource_ids.h"

namespace {

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A path of the build machine as Wine sees it: its root is drive Z.
std::wstring wine_path(std::string unix_path)
{
    for (char& c : unix_path)
        c = c == '/' ? '\\' : c;
    return L"Z:" + widen(unix_path);
}

const std::wstring exe = wine_path(SNOWFALL_EXE);

std::string slurp(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

// Every size Windows shows at 100 % to 200 % and Explorer's views use, each drawn for its size,
// so that Windows need not reduce a larger one (which greys thin lines).
const std::vector<int> icon_sizes{16, 24, 32, 48, 64, 96, 128, 256};

class exe_resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryExW(exe.c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
    }
    void TearDown() override
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
    std::string resource(LPCWSTR name, LPCWSTR type)
    {
        HRSRC r = FindResourceW(module, name, type);
        if (r == nullptr)
            return {};
        const auto* p = static_cast<const char*>(LockResource(LoadResource(module, r)));
        return p == nullptr ? std::string() : std::string(p, SizeofResource(module, r));
    }
    HMODULE module = nullptr;
};

TEST_F(exe_resources, the_icon_group_holds_the_built_icon_file_image_for_image)
{
    const std::string ico = slurp(wine_path(SNOWFALL_ICO));
    ASSERT_GE(ico.size(), 6u);
    const std::string group = resource(MAKEINTRESOURCEW(SNOWFALL_ICON), RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6u) << "no icon group " << SNOWFALL_ICON;
    const std::uint32_t count = le(group, 4, 2);
    ASSERT_EQ(count, le(ico, 4, 2));
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::vector<int> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t g = 6 + 14 * i, f = 6 + 16 * i;
        // The group's entry is the file's, with the image's resource id for its offset.
        EXPECT_EQ(group.substr(g, 12), ico.substr(f, 12)) << "entry " << i;
        const std::string image = resource(MAKEINTRESOURCEW(le(group, g + 12, 2)), RT_ICON);
        EXPECT_EQ(image, ico.substr(le(ico, f + 12, 4), le(ico, f + 8, 4))) << "image " << i;
        sizes.push_back(le(ico, f, 1) == 0 ? 256 : static_cast<int>(le(ico, f, 1)));
    }
    EXPECT_EQ(sizes, icon_sizes);
}

// Windows makes an icon of each size from it, as the window class and Explorer do: opaque white
// on opaque black.
TEST_F(exe_resources, each_size_loads_as_a_white_flake_on_black)
{
    for (int size : icon_sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const auto icon = static_cast<HICON>(
            LoadImageW(module, MAKEINTRESOURCEW(SNOWFALL_ICON), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << "error " << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint32_t> px(static_cast<std::size_t>(size) * size);
        HDC dc = GetDC(nullptr);
        EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, size, px.data(), &bi, DIB_RGB_COLORS), size);
        ReleaseDC(nullptr, dc);
        std::size_t white = 0, other = 0;
        for (std::uint32_t p : px) {
            if (p == 0xFFFFFFFFu)
                ++white;
            else if (p != 0xFF000000u)
                ++other;
        }
        EXPECT_GT(white, static_cast<std::size_t>(size));
        EXPECT_LT(white, px.size() / 2);
        EXPECT_EQ(other, 0u);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0)
        return L"(none)";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// A file's version information, empty when it has none.
std::vector<char> version_info(const std::wstring& file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data()))
        info.clear();
    return info;
}

TEST(exe_version, names_the_program_and_its_version)
{
    const std::vector<char> info = version_info(exe);
    ASSERT_FALSE(info.empty()) << "no version information; error " << GetLastError();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const DWORD ms = SNOWFALL_VERSION_MAJOR << 16 | SNOWFALL_VERSION_MINOR;
    const DWORD ls = SNOWFALL_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::wstring version = widen(SNOWFALL_VERSION);
    EXPECT_EQ(version_string(info, L"FileVersion"), version);
    EXPECT_EQ(version_string(info, L"ProductVersion"), version);
    EXPECT_EQ(version_string(info, L"ProductName"), L"Snowfall");
    EXPECT_EQ(version_string(info, L"FileDescription"), L"Snowfall");
    EXPECT_EQ(version_string(info, L"OriginalFilename"), L"snowfall.exe");
    EXPECT_EQ(version_string(info, L"CompanyName"), L"The snowfall developers");
    EXPECT_EQ(version_string(info, L"LegalCopyright").rfind(L"Copyright (c) 2", 0), 0u);
}

// Explorer's Details tab of the installer: the program's names, version and copyright.
TEST(installer_version, names_the_program_its_version_and_its_copyright)
{
    const std::vector<char> info = version_info(wine_path(SNOWFALL_INSTALLER));
    ASSERT_FALSE(info.empty()) << "no version information; error " << GetLastError();
    const std::vector<char> program = version_info(exe);
    EXPECT_EQ(version_string(info, L"ProductName"), L"Snowfall");
    EXPECT_EQ(version_string(info, L"ProductVersion"), widen(SNOWFALL_VERSION));
    EXPECT_EQ(version_string(info, L"CompanyName"), L"The snowfall developers");
    EXPECT_EQ(version_string(info, L"LegalCopyright"), version_string(program, L"LegalCopyright"));
    EXPECT_EQ(version_string(info, L"LegalCopyright").rfind(L"Copyright (c) 2", 0), 0u);
}

// Windows reads the manifest when it starts the program; one it cannot parse stops the start.
TEST(exe_manifest, makes_an_activation_context_as_invoker_for_windows_10_and_11_dpi_aware)
{
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof level, nullptr))
        << "error " << GetLastError();
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(level.UiAccess);

    SIZE_T needed = 0;
    QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0,
                 &needed);
    std::vector<char> buffer(needed);
    ASSERT_GT(needed, 0u);
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                             buffer.data(), buffer.size(), nullptr));
    // The layout of Windows 10's SDK and of Wine, which MinGW's headers predate: each element
    // ends with the highest version tested, so the elements start 8-byte aligned.
    struct element {
        GUID Id;
        ACTCTX_COMPATIBILITY_ELEMENT_TYPE Type;
        ULONGLONG MaxVersionTested;
    };
    struct information {
        DWORD ElementCount;
        element Elements[1];
    };
    ASSERT_GE(needed, offsetof(information, Elements));
    const auto* compat = reinterpret_cast<const information*>(buffer.data());
    ASSERT_GE(needed, offsetof(information, Elements) + compat->ElementCount * sizeof(element));
    // Windows 10 and 11 share one id.
    const GUID windows_10 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    bool found = false;
    for (DWORD i = 0; i < compat->ElementCount; ++i)
        found = found || (compat->Elements[i].Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS &&
                          IsEqualGUID(compat->Elements[i].Id, windows_10));
    EXPECT_TRUE(found) << compat->ElementCount << " elements";

    // Per-monitor aware (v2) where Windows knows it, else per-monitor: the window draws its own
    // whole-pixel scale, and Windows never stretches it with a filter.
    wchar_t awareness[64] = L"";
    SIZE_T written = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, context,
                                     L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness", awareness, std::size(awareness), &written))
        << "error " << GetLastError();
    EXPECT_STREQ(awareness, L"PerMonitorV2, PerMonitor");
    wchar_t aware[64] = L"";
    EXPECT_TRUE(QueryActCtxSettingsW(0, context,
                                     L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", aware, std::size(aware), &written))
        << "error " << GetLastError();
    EXPECT_STREQ(aware, L"true/pm");
    ReleaseActCtx(context);
}

}  // namespace
