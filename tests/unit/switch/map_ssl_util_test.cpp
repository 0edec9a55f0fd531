#include "switch/map_ssl_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "log/map_log.hpp"
#include "stats/map_proc.hpp"
#include "support/sandbox.hpp"

using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr const char* kMac = "00:1A:2B:3C:4D:5E";

template <auto Free>
struct free_with {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using x509_ptr = std::unique_ptr<X509, free_with<X509_free>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, free_with<EVP_PKEY_free>>;
using bio_ptr = std::unique_ptr<BIO, free_with<BIO_free>>;
using file_ptr = std::unique_ptr<FILE, free_with<fclose>>;

x509_ptr read_cert(const std::string& host_path) {
    file_ptr f(fopen(host_path.c_str(), "r"));
    return x509_ptr(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

pkey_ptr read_key(const std::string& host_path) {
    file_ptr f(fopen(host_path.c_str(), "r"));
    return pkey_ptr(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

pkey_ptr new_rsa_key(unsigned bits) {
    return pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

// Writes `key` as PEM, encrypted with `pass` when one is given.
void write_key(const std::string& host_path, EVP_PKEY* key, const char* pass = nullptr) {
    file_ptr f(fopen(host_path.c_str(), "w"));
    ASSERT_TRUE(f);
    ASSERT_EQ(1, PEM_write_PrivateKey(f.get(), key, pass ? EVP_aes_128_cbc() : nullptr,
                                      reinterpret_cast<const unsigned char*>(pass),
                                      pass ? static_cast<int>(strlen(pass)) : 0, nullptr, nullptr));
}

// "CN=..." for every entry of a name, in order.
std::vector<std::string> name_entries(const X509_NAME* name) {
    std::vector<std::string> out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(e);
        out.push_back(std::string(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)))) + "=" +
                      std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                  static_cast<size_t>(ASN1_STRING_length(data))));
    }
    return out;
}

struct ext_row {
    int nid;
    bool critical;
    std::string text;
    bool operator==(const ext_row&) const = default;
};
void PrintTo(const ext_row& r, std::ostream* os) {
    *os << OBJ_nid2sn(r.nid) << (r.critical ? " critical " : " ") << r.text;
}

std::vector<ext_row> extensions(const X509* cert) {
    std::vector<ext_row> out;
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        bio_ptr bio(BIO_new(BIO_s_mem()));
        X509V3_EXT_print(bio.get(), ext, 0, 0);
        char* data = nullptr;
        long len = BIO_get_mem_data(bio.get(), &data);
        out.push_back({OBJ_obj2nid(X509_EXTENSION_get_object(ext)),
                       X509_EXTENSION_get_critical(ext) != 0,
                       std::string(data, static_cast<size_t>(len))});
    }
    return out;
}

long validity_seconds(const X509* cert) {
    int days = 0;
    int secs = 0;
    if (ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert)) != 1) {
        return -1;
    }
    return days * 86400L + secs;
}

unsigned long rsa_exponent(const EVP_PKEY* key) {
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        return 0;
    }
    unsigned long v = BN_get_word(e);
    BN_free(e);
    return v;
}

class SslUtil : public testing::Test {
protected:
    void SetUp() override {
        umask(022);
        map_global_debug_trace = 0;
        sb.write("/sys/class/net/eth0/address", "00:1a:2b:3c:4d:5e\n");
        mapd_test::make_dirs(sb.path("/etc"));
        map_proc_mac_cache_clear();
    }
    void TearDown() override {
        map_global_debug_trace = 0;
        map_proc_mac_cache_clear();
    }

    // Runs mapSSLCertificateGenerate with standard output captured into `out`.
    int generate(std::string& out, int bits, const char* cn = nullptr, const char* ou = nullptr,
                 const char* l = nullptr, const char* st = nullptr, const char* c = nullptr,
                 int days = 0) {
        CaptureStdout();
        int rc = mapSSLCertificateGenerate(bits, cn, ou, l, st, c, days);
        out = GetCapturedStdout();
        return rc;
    }

    std::string cert_path() const { return sb.path(MAP_SSL_SERVER_CERT_FILE); }
    std::string key_path() const { return sb.path(MAP_SSL_SERVER_KEY_FILE); }
    mode_t mode_of(const std::string& host_path) const {
        struct stat st {};
        return stat(host_path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    mapd_test::sandbox sb;
};

// ---- generation ----------------------------------------------------------------------

TEST_F(SslUtil, StartUpGenerationGivesSelfSignedV3Certificate) {
    std::string out;
    time_t before = time(nullptr) - 1;
    ASSERT_EQ(0, generate(out, 1024));
    time_t after = time(nullptr);
    EXPECT_THAT(out, HasSubstr("INFO: map_ssl_util:"));
    EXPECT_THAT(out, HasSubstr("- MAP_SSL: creating server RSA key pair...\n"));
    EXPECT_THAT(out, HasSubstr("- MAP_SSL: verifying RSA key pair...\n"));
    EXPECT_THAT(out, Not(HasSubstr("Error:")));
    EXPECT_EQ(0u, ERR_peek_error()) << "no stale OpenSSL errors are left";

    x509_ptr cert = read_cert(cert_path());
    pkey_ptr key = read_key(key_path());
    ASSERT_TRUE(cert);
    ASSERT_TRUE(key);

    EXPECT_EQ(X509_VERSION_3, X509_get_version(cert.get()));
    EXPECT_EQ(86400, validity_seconds(cert.get()));
    EXPECT_EQ(1, X509_cmp_time(X509_get0_notBefore(cert.get()), &before)) << "starts now";
    EXPECT_EQ(-1, X509_cmp_time(X509_get0_notBefore(cert.get()), &after));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
    EXPECT_EQ(V_ASN1_INTEGER, ASN1_STRING_type(serial)) << "serial must not be negative";

    const std::vector<std::string> name = {std::string("CN=") + kMac, "C=US",
                                           std::string("CN=") + kMac};
    EXPECT_EQ(name, name_entries(X509_get_subject_name(cert.get())));
    EXPECT_EQ(name, name_entries(X509_get_issuer_name(cert.get())));

    // The subject key identifier is the SHA-1 of the public key bits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    ASSERT_EQ(1, X509_pubkey_digest(cert.get(), EVP_sha1(), digest, &digest_len));
    std::string ski;
    for (unsigned i = 0; i < digest_len; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, i + 1 < digest_len ? "%02X:" : "%02X", digest[i]);
        ski += hex;
    }
    const std::vector<ext_row> want = {
        {NID_basic_constraints, true, "CA:TRUE"},
        {NID_key_usage, true, "Certificate Sign, CRL Sign"},
        {NID_subject_key_identifier, false, ski},
        {NID_netscape_cert_type, false, "SSL CA"},
        {NID_netscape_comment, false, "example comment extension"},
    };
    EXPECT_EQ(want, extensions(cert.get()));

    EXPECT_EQ(NID_sha1WithRSAEncryption, X509_get_signature_nid(cert.get()));
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(key.get()));
    EXPECT_EQ(1024, EVP_PKEY_get_bits(key.get()));
    EXPECT_EQ(65537u, rsa_exponent(key.get()));
    EXPECT_EQ(1, X509_check_private_key(cert.get(), key.get()));
    EXPECT_EQ(1, X509_verify(cert.get(), key.get()));

    // Unencrypted PEM; the key for its owner only.
    EXPECT_EQ(0, sb.read(MAP_SSL_SERVER_KEY_FILE).rfind("-----BEGIN PRIVATE KEY-----\n", 0));
    EXPECT_EQ(0, sb.read(MAP_SSL_SERVER_CERT_FILE).rfind("-----BEGIN CERTIFICATE-----\n", 0));
    EXPECT_EQ(0600u, mode_of(key_path()));
    EXPECT_EQ(0644u, mode_of(cert_path()));
}

TEST_F(SslUtil, GivenFieldsComeFirstInOrder) {
    sb.write("/sys/class/net/eth0/address", "ab:cd:ef:0a:1b:2c\n");
    map_proc_mac_cache_clear();
    std::string out;
    ASSERT_EQ(0, generate(out, 512, "ap-one", "Radio", "Lab", "CA", "DE", 1)) << out;
    x509_ptr cert = read_cert(cert_path());
    ASSERT_TRUE(cert);
    const std::vector<std::string> name = {
        "CN=ap-one", "OU=Radio", "L=Lab", "ST=CA", "C=DE", "C=US", "CN=AB:CD:EF:0A:1B:2C"};
    EXPECT_EQ(name, name_entries(X509_get_subject_name(cert.get())));
    EXPECT_EQ(name, name_entries(X509_get_issuer_name(cert.get())));
    pkey_ptr key = read_key(key_path());
    ASSERT_TRUE(key);
    EXPECT_EQ(512, EVP_PKEY_get_bits(key.get()));
    EXPECT_EQ(1, X509_verify(cert.get(), key.get()));
}

TEST_F(SslUtil, DaysZeroAndOneBothGiveOneDay) {
    for (int days : {0, 1}) {
        std::string out;
        ASSERT_EQ(0, generate(out, 512, nullptr, nullptr, nullptr, nullptr, nullptr, days));
        x509_ptr cert = read_cert(cert_path());
        ASSERT_TRUE(cert);
        EXPECT_EQ(86400, validity_seconds(cert.get())) << "days " << days;
    }
}

TEST_F(SslUtil, ArgumentChecks) {
    const std::string s64(64, 'a');
    const std::string s65(65, 'a');
    struct row {
        int bits;
        const char* cn;
        const char* ou;
        const char* l;
        const char* st;
        const char* c;
        int days;
        const char* error;  // null: accepted
    };
    const row rows[] = {
        {1024, "", nullptr, nullptr, nullptr, nullptr, 0, "commonName length 0 invalid"},
        {1024, s65.c_str(), nullptr, nullptr, nullptr, nullptr, 0, "commonName length 65 invalid"},
        {1024, nullptr, "", nullptr, nullptr, nullptr, 0, "orgUnit length 0 invalid"},
        {1024, nullptr, s65.c_str(), nullptr, nullptr, nullptr, 0, "orgUnit length 65 invalid"},
        {1024, nullptr, nullptr, "", nullptr, nullptr, 0, "location length 0 invalid"},
        {1024, nullptr, nullptr, s65.c_str(), nullptr, nullptr, 0, "location length 65 invalid"},
        {1024, nullptr, nullptr, nullptr, "", nullptr, 0, "state length 0 invalid"},
        {1024, nullptr, nullptr, nullptr, s65.c_str(), nullptr, 0, "state length 65 invalid"},
        {1024, nullptr, nullptr, nullptr, nullptr, "USA", 0, "country length 3 invalid"},
        {1024, nullptr, nullptr, nullptr, nullptr, "U", 0, "country length 1 invalid"},
        {1024, nullptr, nullptr, nullptr, nullptr, nullptr, 2, "days 2 invalid"},
        {1024, nullptr, nullptr, nullptr, nullptr, nullptr, -1, "days -1 invalid"},
        {511, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "keyLength 511 invalid"},
        {1025, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "keyLength 1025 invalid"},
        {-512, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "keyLength -512 invalid"},
        {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "keyLength 0, no keyFile"},
        // The first check that fails is the one reported.
        {1024, "", nullptr, nullptr, nullptr, "USA", 2, "commonName length 0 invalid"},
        {2048, nullptr, nullptr, nullptr, nullptr, "USA", 2, "country length 3 invalid"},
        {0, nullptr, nullptr, nullptr, nullptr, nullptr, 3, "days 3 invalid"},
        // Limits that are accepted.
        {512, s64.c_str(), s64.c_str(), s64.c_str(), s64.c_str(), "US", 1, nullptr},
        {512, "a", "b", "c", "d", "GB", 0, nullptr},
    };
    for (const row& r : rows) {
        std::string out;
        int rc = generate(out, r.bits, r.cn, r.ou, r.l, r.st, r.c, r.days);
        SCOPED_TRACE(r.error ? r.error : "accepted");
        if (r.error != nullptr) {
            EXPECT_EQ(-1, rc);
            EXPECT_THAT(out,
                        HasSubstr(std::string(":mapSSLCertificateGenerate - ") + r.error + "\n"));
            EXPECT_EQ(1u, std::count(out.begin(), out.end(), '\n')) << out;
            EXPECT_FALSE(sb.exists(MAP_SSL_SERVER_CERT_FILE));
        } else {
            EXPECT_EQ(0, rc) << out;
            EXPECT_TRUE(sb.exists(MAP_SSL_SERVER_CERT_FILE));
            unlink(cert_path().c_str());
            unlink(key_path().c_str());
        }
    }
}

TEST_F(SslUtil, KeyLengthZeroReusesStoredKey) {
    pkey_ptr stored = new_rsa_key(768);
    ASSERT_TRUE(stored);
    // The older "RSA PRIVATE KEY" form: the file must not be written back.
    {
        bio_ptr f(BIO_new_file(key_path().c_str(), "w"));
        ASSERT_TRUE(f);
        ASSERT_EQ(1, PEM_write_bio_PrivateKey_traditional(f.get(), stored.get(), nullptr, nullptr,
                                                          0, nullptr, nullptr));
    }
    const std::string key_text = sb.read(MAP_SSL_SERVER_KEY_FILE);

    map_global_debug_trace = MAP_TRACE_PROVISION;
    std::string out;
    ASSERT_EQ(0, generate(out, 0)) << out;
    EXPECT_THAT(out, HasSubstr("keyFile /etc/zorkey2.pem exists\n\n"));
    EXPECT_THAT(out, HasSubstr("read PrivateKey from keyFile /etc/zorkey2.pem\n\n"));
    EXPECT_THAT(out, Not(HasSubstr("creating server RSA key pair")));

    x509_ptr cert = read_cert(cert_path());
    ASSERT_TRUE(cert);
    EXPECT_EQ(1, EVP_PKEY_eq(X509_get0_pubkey(cert.get()), stored.get()));
    EXPECT_EQ(1, X509_verify(cert.get(), stored.get()));
    EXPECT_EQ(key_text, sb.read(MAP_SSL_SERVER_KEY_FILE)) << "the stored key is left as it is";
    EXPECT_EQ(0u, ERR_peek_error());
}

TEST_F(SslUtil, KeyLengthZeroWithEmptyKeyFileIsRefused) {
    sb.write(MAP_SSL_SERVER_KEY_FILE, "");
    std::string out;
    EXPECT_EQ(-1, generate(out, 0));
    EXPECT_THAT(out, HasSubstr("- keyLength 0, no keyFile\n"));
    EXPECT_FALSE(sb.exists(MAP_SSL_SERVER_CERT_FILE));
}

// ---- start-up check and file names ---------------------------------------------------

TEST_F(SslUtil, ServerFileGet) {
    struct row {
        const char* content;  // null: missing
        int rc;
    };
    const row rows[] = {{nullptr, -1}, {"", -1}, {"x", 0}};
    struct getter {
        int (*get)(char*);
        const char* file;
    };
    const getter getters[] = {{mapSSLServerCertFileGet, MAP_SSL_SERVER_CERT_FILE},
                              {mapSSLServerKeyFileGet, MAP_SSL_SERVER_KEY_FILE}};
    for (const getter& g : getters) {
        for (const row& r : rows) {
            unlink(sb.path(g.file).c_str());
            if (r.content != nullptr) {
                sb.write(g.file, r.content);
            }
            char path[MAP_SSL_PATH_LEN];
            memset(path, 'z', sizeof path);
            SCOPED_TRACE(std::string(g.file) + " content " + (r.content ? r.content : "<missing>"));
            EXPECT_EQ(r.rc, g.get(path));
            if (r.rc == 0) {
                EXPECT_STREQ(g.file, path);
            }
        }
    }
    // A file the daemon cannot open for writing is not usable either.
    if (geteuid() != 0) {
        sb.write(MAP_SSL_SERVER_CERT_FILE, "x", 0444);
        char path[MAP_SSL_PATH_LEN];
        EXPECT_EQ(-1, mapSSLServerCertFileGet(path));
    }
    EXPECT_EQ(-1, mapSSLServerCertFileGet(nullptr));
}

TEST_F(SslUtil, StartUpRegeneratesBothWhenCertificateIsEmpty) {
    pkey_ptr old_key = new_rsa_key(768);
    ASSERT_TRUE(old_key);
    write_key(key_path(), old_key.get());
    chmod(key_path().c_str(), 0644);
    sb.write(MAP_SSL_SERVER_CERT_FILE, "");

    // The start-up sequence: both names, generation when either is unusable.
    char cert_file[MAP_SSL_PATH_LEN];
    char key_file[MAP_SSL_PATH_LEN];
    ASSERT_EQ(-1, mapSSLServerCertFileGet(cert_file));
    ASSERT_EQ(0, mapSSLServerKeyFileGet(key_file));
    std::string out;
    ASSERT_EQ(0, generate(out, 1024)) << out;
    EXPECT_EQ(0, mapSSLServerCertFileGet(cert_file));
    EXPECT_EQ(0, mapSSLServerKeyFileGet(key_file));

    pkey_ptr key = read_key(key_path());
    x509_ptr cert = read_cert(cert_path());
    ASSERT_TRUE(key);
    ASSERT_TRUE(cert);
    EXPECT_NE(1, EVP_PKEY_eq(key.get(), old_key.get())) << "a new key was made";
    EXPECT_EQ(1024, EVP_PKEY_get_bits(key.get()));
    EXPECT_EQ(1, X509_check_private_key(cert.get(), key.get()));
    EXPECT_EQ(0600u, mode_of(key_path())) << "a rewritten key is narrowed to its owner";
}

// ---- key file reading ------------------------------------------------------------------

TEST_F(SslUtil, ProtectedKeyFileIsRefused) {
    pkey_ptr stored = new_rsa_key(512);
    ASSERT_TRUE(stored);
    write_key(key_path(), stored.get(), "secret");

    EVP_PKEY* key = nullptr;
    CaptureStdout();
    EXPECT_EQ(-1, opensslServerKeyRead(MAP_SSL_SERVER_KEY_FILE, &key));
    std::string out = GetCapturedStdout();
    EXPECT_EQ(nullptr, key);
    EXPECT_THAT(out, HasSubstr(":opensslPemPassPhrasePrompt - OPENSSL: The Server SSL PEM file "
                               "should not be pass phrase protected\n"));
    EXPECT_THAT(out, HasSubstr(":opensslServerKeyRead - OPENSSL_SSL: Error loading private key "
                               "from keyFile\n"));
    EXPECT_EQ(0u, ERR_peek_error()) << "no stale OpenSSL errors are left";

    // Reusing such a key fails the whole generation, reported at each level.
    map_global_debug_trace = MAP_TRACE_PROVISION;
    EXPECT_EQ(-1, generate(out, 0));
    EXPECT_THAT(out, HasSubstr("- MAP_SSL: Error loading private key from keyFile\n"));
    EXPECT_THAT(out, HasSubstr("\nfailed to read RSA key file\n\n"));
    EXPECT_THAT(out, HasSubstr(":mapSSLServerCredentialsCreate - MAP_SSL: "
                               "mapSSLServerCredentialsCreate, failed to read RSA key file\n"));
    EXPECT_THAT(out, HasSubstr(":mapSSLCertificateGenerate - mapSSLServerCredentialsCreate "
                               "failed\n"));
    EXPECT_FALSE(sb.exists(MAP_SSL_SERVER_CERT_FILE));
}

TEST_F(SslUtil, KeyReadRefusals) {
    struct row {
        const char* content;  // null: missing
        const char* error;
    };
    const row rows[] = {
        {nullptr, "OPENSSL: File /etc/zorkey2.pem size = 0\n"},
        {"", "OPENSSL: File /etc/zorkey2.pem size = 0\n"},
        {"not a key\n", "OPENSSL_SSL: Error loading private key from keyFile\n"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "OPENSSL_SSL: Error loading private key from keyFile\n"},
    };
    for (const row& r : rows) {
        unlink(key_path().c_str());
        if (r.content != nullptr) {
            sb.write(MAP_SSL_SERVER_KEY_FILE, r.content);
        }
        EVP_PKEY* key = nullptr;
        CaptureStdout();
        int rc = opensslServerKeyRead(MAP_SSL_SERVER_KEY_FILE, &key);
        std::string out = GetCapturedStdout();
        SCOPED_TRACE(r.content ? r.content : "<missing>");
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(nullptr, key);
        EXPECT_THAT(out, HasSubstr(r.error));
    }
    if (geteuid() != 0) {
        sb.write(MAP_SSL_SERVER_KEY_FILE, "x", 0);
        EVP_PKEY* key = nullptr;
        CaptureStdout();
        EXPECT_EQ(nullptr, opensslFileOpen(MAP_SSL_SERVER_KEY_FILE));
        EXPECT_EQ(-1, opensslServerKeyRead(MAP_SSL_SERVER_KEY_FILE, &key));
        EXPECT_THAT(GetCapturedStdout(), HasSubstr("OPENSSL: Could not open /etc/zorkey2.pem\n"));
    }
}

// ---- failures while writing --------------------------------------------------------------

TEST_F(SslUtil, WriteFailuresAreReportedAndKeepEarlierFiles) {
    map_global_debug_trace = MAP_TRACE_PROVISION;

    // A directory where the certificate should go: the key is already written.
    mapd_test::make_dirs(cert_path());
    std::string out;
    EXPECT_EQ(-1, generate(out, 512));
    EXPECT_THAT(out, HasSubstr("\nfailed to write server certificate\n\n"));
    EXPECT_THAT(out, HasSubstr(":mapSSLServerCredentialsCreate - MAP_SSL: "
                               "mapSSLServerCredentialsCreate, failed to write server "
                               "certificate file\n"));
    EXPECT_THAT(out, HasSubstr("- mapSSLServerCredentialsCreate failed\n"));
    pkey_ptr key = read_key(key_path());
    EXPECT_TRUE(key) << "a failure leaves the files already written";
    rmdir(cert_path().c_str());

    // A directory where the key should go: nothing is written.
    unlink(key_path().c_str());
    mapd_test::make_dirs(key_path());
    EXPECT_EQ(-1, generate(out, 512));
    EXPECT_THAT(out, HasSubstr("\nfailed to write RSA key file\n\n"));
    EXPECT_THAT(out, HasSubstr("- MAP_SSL: mapSSLServerCredentialsCreate, failed to write RSA "
                               "key file\n"));
    EXPECT_FALSE(sb.exists(MAP_SSL_SERVER_CERT_FILE));

    // The writers only write over files that exist.
    rmdir(key_path().c_str());
    pkey_ptr k = new_rsa_key(512);
    EXPECT_EQ(-1, opensslServerKeyWrite(MAP_SSL_SERVER_KEY_FILE, k.get()));
    EXPECT_FALSE(sb.exists(MAP_SSL_SERVER_KEY_FILE));
    EXPECT_EQ(0u, ERR_peek_error());
}

TEST_F(SslUtil, FailureTracesFollowTheTraceMask) {
    mapd_test::make_dirs(key_path());
    std::string out;
    EXPECT_EQ(-1, generate(out, 512));
    EXPECT_THAT(out, HasSubstr("failed to write RSA key file\n"));
    EXPECT_THAT(out, Not(HasSubstr("\nfailed to write RSA key file\n\n")))
        << "no trace with the mask cleared";
}

// ---- extensions and file helpers -----------------------------------------------------------

TEST_F(SslUtil, AddExtension) {
    x509_ptr cert(X509_new());
    ASSERT_TRUE(cert);
    EXPECT_EQ(1, map_ssl_add_ext(cert.get(), NID_netscape_comment, "hello"));
    EXPECT_EQ(0, map_ssl_add_ext(cert.get(), NID_basic_constraints, "critical,CA:MAYBE"));
    EXPECT_EQ(0, map_ssl_add_ext(cert.get(), NID_key_usage, "fly"));
    EXPECT_EQ(0, map_ssl_add_ext(cert.get(), NID_netscape_comment, nullptr));
    EXPECT_EQ(std::vector<ext_row>({{NID_netscape_comment, false, "hello"}}),
              extensions(cert.get()));
    EXPECT_EQ(0u, ERR_peek_error());
}

TEST_F(SslUtil, FileHelpers) {
    int fd = -1;
    ASSERT_EQ(0, mapFileCreate("/etc/new.pem", &fd, 0600));
    ASSERT_EQ(5, write(fd, "hello", 5));
    EXPECT_EQ(0, osapiFsClose(fd));
    EXPECT_EQ(0600u, mode_of(sb.path("/etc/new.pem")));

    uint32_t size = 99;
    EXPECT_EQ(0, mapFileSizeGet("/etc/new.pem", &size));
    EXPECT_EQ(5u, size);
    size = 99;
    EXPECT_EQ(0, osapiFsFileSizeGet("/etc/new.pem", &size));
    EXPECT_EQ(5u, size);

    EXPECT_EQ(-1, mapFileSizeGet("/etc/none.pem", &size));
    EXPECT_EQ(-1, osapiFsFileSizeGet("/etc/none.pem", &size));
    EXPECT_EQ(-1, osapiFsOpen("/etc/none.pem"));
    EXPECT_EQ(-1, mapFileCreate("/nodir/x.pem", &fd));
    EXPECT_EQ(-1, osapiFsClose(-1));

    // Paths are AP paths: nothing lands outside the sandbox root.
    EXPECT_TRUE(sb.exists("/etc/new.pem"));
    file_ptr fp(opensslFileOpen("/etc/new.pem"));
    ASSERT_TRUE(fp);
    char buf[8] = {};
    EXPECT_EQ(5u, fread(buf, 1, sizeof buf, fp.get()));
    EXPECT_STREQ("hello", buf);
}

// ---- interop: the openssl command-line tool reads what we wrote -------------------------------

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

TEST_F(SslUtil, OpensslToolReadsTheCredentials) {
    if (run("command -v openssl").empty()) {
        GTEST_SKIP() << "openssl command-line tool not installed";
    }
    std::string out;
    ASSERT_EQ(0, generate(out, 1024)) << out;
    std::string text = run("openssl x509 -in '" + cert_path() + "' -noout -text 2>&1");
    EXPECT_THAT(text, HasSubstr("Version: 3 (0x2)"));
    EXPECT_THAT(text, HasSubstr("Signature Algorithm: sha1WithRSAEncryption"));
    EXPECT_THAT(text, HasSubstr(std::string("Subject: CN = ") + kMac + ", C = US, CN = " + kMac));
    EXPECT_THAT(text, HasSubstr(std::string("Issuer: CN = ") + kMac + ", C = US, CN = " + kMac));
    EXPECT_THAT(text, HasSubstr("Public-Key: (1024 bit)"));
    EXPECT_THAT(text, HasSubstr("Exponent: 65537 (0x10001)"));
    EXPECT_THAT(text, HasSubstr("example comment extension"));
    EXPECT_THAT(run("openssl pkey -in '" + key_path() + "' -check -noout 2>&1"),
                HasSubstr("Key is valid"));
}

}  // namespace
