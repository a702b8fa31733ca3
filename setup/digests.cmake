# Writes the expected digests of the package and of the client and core it
# installs: cmake -DPACKAGE=.. -DCLIENT=.. -DCORE=.. -DOUT=.. -P digests.cmake
file(SHA256 ${PACKAGE} package)
file(SHA256 ${CLIENT} client)
file(SHA256 ${CORE} core)
file(WRITE ${OUT}.new "// Generated at build time.
extern const char kQuenorPackageDigest[];
extern const char kQuenorClientDigest[];
extern const char kQuenorCoreDigest[];
const char kQuenorPackageDigest[] = \"${package}\";
const char kQuenorClientDigest[] = \"${client}\";
const char kQuenorCoreDigest[] = \"${core}\";
")
file(RENAME ${OUT}.new ${OUT})
