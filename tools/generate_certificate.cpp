// Creates the server's self-signed application certificate (DER) and its
// unencrypted RSA private key (PEM):
//
//   generate_certificate -CN=name -O=organization -OU=unit -ST=region -L=city
//       -C=country -DNS=names -IP=addresses -size=bits -alg=hash -val=days
//       -der=certificate-folder -pem=key-folder
//
// Every option is one argument, given once; -OU, -ST, -L and -C may be empty.
// -DNS and -IP are lists separated by commas or blanks, at least one entry in
// all. The files are server_cert.der and server_key.pem in the two folders.
// Exit status 0 on success, 1 when the files cannot be made, 2 for a wrong
// command line.

#include "serveridentity.h"
#include "configtext.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Both file names are joined to the folders from -der and -pem in main; the key file is written
// first, then the certificate.
constexpr char kCertificateFile[] = "server_cert.der";
constexpr char kKeyFile[] = "server_key.pem";
// Upper bound for -val: PositiveNumber already limits the text to nine digits, and ParseRequest
// narrows the value to 1..36500.
constexpr int kMaxValidityDays = 36500;
// Exit status for a wrong command line; main returns 1 for key, certificate or file failures and 0
// on success.
constexpr int kUsageError = 2;

// The thirteen names accepted after the dash; ParseOptions refuses any other name and requires
// every one of them.
const char* const kOptionNames[] = {"CN", "O", "OU", "ST", "L", "C", "DNS", "IP", "size", "alg", "val", "der", "pem"};

// Maps an -alg spelling to an mbedTLS digest type; ParseRequest compares exactly, so "sha256" in
// lower case is refused.
struct Hash {
    const char* name;
    mbedtls_md_type_t type;
};
constexpr Hash kHashes[] = {
    {"Sha1", MBEDTLS_MD_SHA1},     {"Sha224", MBEDTLS_MD_SHA224}, {"Sha256", MBEDTLS_MD_SHA256},
    {"Sha384", MBEDTLS_MD_SHA384}, {"Sha512", MBEDTLS_MD_SHA512},
};
// The only values -size accepts.
constexpr int kKeySizes[] = {1024, 2048, 3072, 4096};

// The checked command line, filled by ParseRequest and read by the certificate steps and main.
struct Request {
    std::string subject; // mbedTLS name string, "CN=…,O=…"
    std::vector<std::string> dnsNames;
    // Each entry holds the raw bytes inet_pton wrote, which may include zero bytes, and is used
    // directly as an IP alternative name.
    std::vector<std::string> ipAddresses; // network byte order, 4 or 16 bytes
    int keyBits = 0;
    mbedtls_md_type_t hash = MBEDTLS_MD_NONE;
    int validityDays = 0;
    std::filesystem::path certificateFolder;
    std::filesystem::path keyFolder;
};

// Thrown for any wrong command-line input; main prints the message and the usage line and returns
// kUsageError.
struct UsageError {
    std::string message;
};

using Options = std::map<std::string, std::string>;

// Splits each argument at its first '=': the name is the text between the dash and '=', the value
// everything after, so "-CN=a=b" gives CN the value "a=b".
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        // "-CN" without '=' is refused here; "-=x" gets through but has an empty name, which the
        // next check reports as unknown.
        if (argument.size() < 2 || argument[0] != '-' || equals == std::string::npos)
            throw UsageError{"not an option of the form -NAME=value: \"" + argument + "\""};
        const std::string name = argument.substr(1, equals - 1);
        if (std::find(std::begin(kOptionNames), std::end(kOptionNames), name) == std::end(kOptionNames))
            throw UsageError{"unknown option -" + name};
        // emplace keeps the first value and returns false for a repeated name, which is refused.
        if (!options.emplace(name, argument.substr(equals + 1)).second)
            throw UsageError{"option -" + name + " given twice"};
    }
    // Checked only after all arguments, so a wrong argument is reported before a missing one.
    for (const char* name : kOptionNames)
        if (!options.count(name))
            throw UsageError{std::string("option -") + name + " missing"};
    return options;
}

bool HasControlCharacter(const std::string& text)
{
    // The lambda takes unsigned char, so bytes 0x80 and above pass and UTF-8 text is accepted;
    // only C0 controls and DEL are refused.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// One attribute of the subject, its value escaped for mbedTLS's name parser.
std::string SubjectPart(const char* key, const std::string& value)
{
    // Control characters are refused before escaping; this also keeps NUL away from strchr below,
    // which would match the string's terminator.
    if (HasControlCharacter(value))
        throw UsageError{std::string("control character in -") + key};
    std::string part = std::string(key) + "=";
    for (char c : value) {
        if (std::strchr(",=+<>#;\"\\", c))
            part += '\\';
        part += c;
    }
    return part;
}

// Joins the attributes in the fixed order CN, O, OU, ST, L, C and skips empty ones: -CN=srv -O=Lab
// -C=DE with the rest empty gives "CN=srv,O=Lab,C=DE".
std::string Subject(const Options& options)
{
    if (options.at("CN").empty() || options.at("O").empty())
        throw UsageError{"-CN and -O must not be empty"};
    // Only the length is checked: values of up to two characters pass, and an empty -C is skipped
    // below.
    if (options.at("C").size() > 2)
        throw UsageError{"-C takes a country code of two letters"};
    std::string subject;
    for (const char* key : {"CN", "O", "OU", "ST", "L", "C"}) {
        if (options.at(key).empty())
            continue;
        subject += (subject.empty() ? "" : ",") + SubjectPart(key, options.at(key));
    }
    return subject;
}

// Commas and whitespace both separate entries and runs of them collapse: "a, b,,c" gives a, b and
// c, and an empty or all-blank text gives no entries.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> entries;
    std::string entry;
    // The appended comma flushes the last entry without a check after the loop.
    for (char c : text + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    return entries;
}

std::vector<std::string> DnsNames(const std::string& text)
{
    std::vector<std::string> names = SplitList(text);
    // Only control characters and the 253-character length are checked; the name's syntax is left
    // to the certificate's readers.
    for (const std::string& name : names)
        if (HasControlCharacter(name) || name.size() > 253)
            throw UsageError{"not a DNS name: \"" + name + "\""};
    return names;
}

std::vector<std::string> IpAddresses(const std::string& text)
{
    std::vector<std::string> addresses;
    for (const std::string& entry : SplitList(text)) {
        std::array<unsigned char, 16> bytes{};
        if (inet_pton(AF_INET, entry.c_str(), bytes.data()) == 1)
            addresses.emplace_back(reinterpret_cast<char*>(bytes.data()), 4);
        else if (inet_pton(AF_INET6, entry.c_str(), bytes.data()) == 1)
            addresses.emplace_back(reinterpret_cast<char*>(bytes.data()), 16);
        else
            throw UsageError{"not an IP address: \"" + entry + "\""};
    }
    return addresses;
}

int PositiveNumber(const std::string& text, const char* option)
{
    // Up to nine digits keeps stoi below 2^31 (999999999 at most); signs, blanks and the empty
    // text are refused, while "0" passes and is refused by the caller's range.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        throw UsageError{std::string("-") + option + " takes a decimal number"};
    return std::stoi(text);
}

std::filesystem::path Folder(const std::string& text, const char* option)
{
    std::error_code error;
    // The error_code form makes a path that cannot be examined count as not a folder instead of
    // throwing.
    if (text.empty() || !std::filesystem::is_directory(text, error))
        throw UsageError{std::string("-") + option + " is not a folder: \"" + text + "\""};
    return text;
}

// Checks run in a fixed order and the first failure throws, so only one problem is reported per
// run; folders are checked last.
Request ParseRequest(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    Request request;
    request.subject = Subject(options);
    request.dnsNames = DnsNames(options.at("DNS"));
    request.ipAddresses = IpAddresses(options.at("IP"));
    // The certificate always carries the application URI, but at least one DNS name or IP address
    // is also required.
    if (request.dnsNames.empty() && request.ipAddresses.empty())
        throw UsageError{"-DNS and -IP are both empty"};
    request.keyBits = PositiveNumber(options.at("size"), "size");
    if (std::find(std::begin(kKeySizes), std::end(kKeySizes), request.keyBits) == std::end(kKeySizes))
        throw UsageError{"-size takes 1024, 2048, 3072 or 4096"};
    // No match leaves hash at MBEDTLS_MD_NONE, which the next check refuses.
    for (const Hash& hash : kHashes)
        if (options.at("alg") == hash.name)
            request.hash = hash.type;
    if (request.hash == MBEDTLS_MD_NONE)
        throw UsageError{"-alg takes Sha1, Sha224, Sha256, Sha384 or Sha512"};
    request.validityDays = PositiveNumber(options.at("val"), "val");
    if (request.validityDays < 1 || request.validityDays > kMaxValidityDays)
        throw UsageError{"-val takes 1 to " + std::to_string(kMaxValidityDays) + " days"};
    request.certificateFolder = Folder(options.at("der"), "der");
    request.keyFolder = Folder(options.at("pem"), "pem");
    return request;
}

// An mbedTLS failure with its reason.
struct CryptoError {
    // main prints this text and returns 1.
    std::string message;
};

// mbedTLS reports errors as negative codes; non-negative results pass, which lets SelfSigned check
// the byte count that the DER writer returns.
void Check(int rc, const char* step)
{
    if (rc >= 0)
        return;
    char reason[200];
    // mbedtls_strerror writes text ending in NUL, cut to the 200-byte buffer.
    mbedtls_strerror(rc, reason, sizeof reason);
    throw CryptoError{std::string(step) + ": " + reason};
}

// Random numbers for the key, the serial number and the signature.
class Random {
public:
    // Seeds a CTR-DRBG from the mbedTLS entropy source; a seeding failure throws CryptoError from
    // the constructor.
    Random()
    {
        mbedtls_entropy_init(&m_Entropy);
        mbedtls_ctr_drbg_init(&m_Drbg);
        // sizeof counts the terminating NUL, so all 21 bytes of the string go into the seed.
        static const char personalisation[] = "generate_certificate";
        Check(mbedtls_ctr_drbg_seed(&m_Drbg, mbedtls_entropy_func, &m_Entropy,
                                    reinterpret_cast<const unsigned char*>(personalisation), sizeof personalisation),
              "seeding the random generator");
    }
    ~Random()
    {
        mbedtls_ctr_drbg_free(&m_Drbg);
        mbedtls_entropy_free(&m_Entropy);
    }
    // Copying is deleted because the seeded DRBG refers to this object's own m_Entropy.
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // Static trampoline with the signature mbedTLS expects of a random function; self must point
    // to a Random.
    static int Generate(void* self, unsigned char* output, size_t length)
    {
        return mbedtls_ctr_drbg_random(&static_cast<Random*>(self)->m_Drbg, output, length);
    }

private:
    mbedtls_entropy_context m_Entropy;
    mbedtls_ctr_drbg_context m_Drbg;
};

// Owns one mbedTLS key context; Generate must run before Pem or before get() is handed to the
// certificate writer.
class Key {
public:
    Key() { mbedtls_pk_init(&m_Key); }
    ~Key() { mbedtls_pk_free(&m_Key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    void Generate(int bits, Random& random)
    {
        Check(mbedtls_pk_setup(&m_Key, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)), "setting up the key");
        // RSA key of the requested size with public exponent 65537, drawn from the shared Random.
        Check(mbedtls_rsa_gen_key(mbedtls_pk_rsa(m_Key), Random::Generate, &random, static_cast<unsigned>(bits), 65537),
              "generating the RSA key");
    }
    // The PEM text; the caller wipes it once written.
    std::string Pem()
    {
        // mbedTLS writes the PEM text ending in NUL into this buffer and returns an error if it
        // does not fit.
        std::vector<unsigned char> buffer(16000);
        const int rc = mbedtls_pk_write_key_pem(&m_Key, buffer.data(), buffer.size());
        // On success the string is copied up to the NUL; on failure it stays empty and Check below
        // throws.
        std::string pem = rc == 0 ? reinterpret_cast<const char*>(buffer.data()) : "";
        // The buffer is wiped before Check can throw, so the key text is cleared on both paths.
        WipeBytes(buffer.data(), buffer.size());
        Check(rc, "writing the key");
        return pem;
    }
    // Raw pointer for the writer; the Key keeps ownership and must outlive its use.
    mbedtls_pk_context* get() { return &m_Key; }

private:
    mbedtls_pk_context m_Key;
};

// "YYYYMMDDhhmmss" in UTC, days from now.
std::string ValidityTime(int days)
{
    // Days are taken as 86400 seconds from the current time, so ValidityTime(0) is now and
    // ValidityTime(365) is 365 such days later.
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm utc{};
    gmtime_r(&when, &utc);
    // Fourteen digits and the NUL fit; with at most 36500 days the year stays at four digits.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

// The subject alternative names: the application URI, then DNS names and IP addresses.
std::list<mbedtls_x509_san_list> AlternativeNames(const Request& request)
{
    // A list is used because its nodes are linked by address below, and list nodes keep their
    // addresses through push_back and the return.
    std::list<mbedtls_x509_san_list> names;
    auto add = [&names](int type, const std::string& value) {
        mbedtls_x509_san_list entry{};
        entry.node.type = type;
        // The node points into the string without copying it, so each string must outlive the
        // list: the request's strings and the static uri below.
        entry.node.san.unstructured_name.p = reinterpret_cast<unsigned char*>(const_cast<char*>(value.data()));
        entry.node.san.unstructured_name.len = value.size();
        names.push_back(entry);
    };
    // Static so that the pointer stored for the URI stays valid after this function returns.
    static const std::string uri = kServerApplicationUri;
    add(MBEDTLS_X509_SAN_UNIFORM_RESOURCE_IDENTIFIER, uri);
    for (const std::string& name : request.dnsNames)
        add(MBEDTLS_X509_SAN_DNS_NAME, name);
    for (const std::string& address : request.ipAddresses)
        add(MBEDTLS_X509_SAN_IP_ADDRESS, address);
    // Links each node to the one after it; the last node's next stays null from its value
    // initialisation. The list always holds the URI, so begin is valid here.
    for (auto it = names.begin(); std::next(it) != names.end(); ++it)
        it->next = &*std::next(it);
    return names;
}

// Wraps one mbedTLS certificate writer; SelfSigned uses the same key and name as subject and
// issuer.
class CertificateWriter {
public:
    CertificateWriter() { mbedtls_x509write_crt_init(&m_Writer); }
    ~CertificateWriter() { mbedtls_x509write_crt_free(&m_Writer); }
    CertificateWriter(const CertificateWriter&) = delete;
    CertificateWriter& operator=(const CertificateWriter&) = delete;

    std::string SelfSigned(const Request& request, Key& key, Random& random)
    {
        mbedtls_x509write_crt_set_version(&m_Writer, MBEDTLS_X509_CRT_VERSION_3);
        mbedtls_x509write_crt_set_md_alg(&m_Writer, request.hash);
        mbedtls_x509write_crt_set_subject_key(&m_Writer, key.get());
        mbedtls_x509write_crt_set_issuer_key(&m_Writer, key.get());
        Check(mbedtls_x509write_crt_set_subject_name(&m_Writer, request.subject.c_str()), "setting the subject");
        Check(mbedtls_x509write_crt_set_issuer_name(&m_Writer, request.subject.c_str()), "setting the issuer");
        SetSerial(random);
        Check(mbedtls_x509write_crt_set_validity(&m_Writer, ValidityTime(0).c_str(),
                                                 ValidityTime(request.validityDays).c_str()),
              "setting the validity");
        SetExtensions(request);
        // A certificate larger than 16000 bytes makes the DER writer return an error, which Check
        // turns into CryptoError.
        std::vector<unsigned char> buffer(16000);
        const int length = mbedtls_x509write_crt_der(&m_Writer, buffer.data(), buffer.size(), Random::Generate, &random);
        Check(length, "signing the certificate");
        // The DER form is written at the end of the buffer.
        return std::string(reinterpret_cast<const char*>(buffer.data() + buffer.size() - length), length);
    }

private:
    void SetSerial(Random& random)
    {
        // Sixteen random bytes: 0x80 in the first byte becomes 0x00 and then 0x01, and 0x00 also
        // becomes 0x01, so the first byte lies in 0x01..0x7F.
        unsigned char serial[16];
        Check(Random::Generate(&random, serial, sizeof serial), "making the serial number");
        serial[0] &= 0x7F; // a positive number
        serial[0] |= 0x01; // without a leading zero byte
        Check(mbedtls_x509write_crt_set_serial_raw(&m_Writer, serial, sizeof serial), "setting the serial number");
    }

    void SetExtensions(const Request& request)
    {
        // Marks the certificate as not a CA; -1 leaves the path length out.
        Check(mbedtls_x509write_crt_set_basic_constraints(&m_Writer, 0, -1), "setting the basic constraints");
        Check(mbedtls_x509write_crt_set_subject_key_identifier(&m_Writer), "setting the subject key identifier");
        Check(mbedtls_x509write_crt_set_authority_key_identifier(&m_Writer), "setting the authority key identifier");
        // Certificate signing is included alongside the other usages because the key signs its own
        // certificate.
        Check(mbedtls_x509write_crt_set_key_usage(&m_Writer, MBEDTLS_X509_KU_DIGITAL_SIGNATURE
                                                      | MBEDTLS_X509_KU_NON_REPUDIATION
                                                      | MBEDTLS_X509_KU_KEY_ENCIPHERMENT
                                                      | MBEDTLS_X509_KU_DATA_ENCIPHERMENT
                                                      | MBEDTLS_X509_KU_KEY_CERT_SIGN),
              "setting the key usage");
        SetExtendedKeyUsage();
        std::list<mbedtls_x509_san_list> names = AlternativeNames(request);
        Check(mbedtls_x509write_crt_set_subject_alternative_name(&m_Writer, &names.front()),
              "setting the alternative names");
    }

    void SetExtendedKeyUsage()
    {
        // Both list nodes live on this stack frame and are passed to mbedTLS within this call;
        // serverAuth comes first and links to clientAuth.
        mbedtls_asn1_sequence clientAuth{};
        clientAuth.buf.tag = MBEDTLS_ASN1_OID;
        clientAuth.buf.p = reinterpret_cast<unsigned char*>(const_cast<char*>(MBEDTLS_OID_CLIENT_AUTH));
        // MBEDTLS_OID_SIZE gives the OID's byte length without the string terminator.
        clientAuth.buf.len = MBEDTLS_OID_SIZE(MBEDTLS_OID_CLIENT_AUTH);
        mbedtls_asn1_sequence serverAuth{};
        serverAuth.buf.tag = MBEDTLS_ASN1_OID;
        serverAuth.buf.p = reinterpret_cast<unsigned char*>(const_cast<char*>(MBEDTLS_OID_SERVER_AUTH));
        serverAuth.buf.len = MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH);
        serverAuth.next = &clientAuth;
        Check(mbedtls_x509write_crt_set_ext_key_usage(&m_Writer, &serverAuth), "setting the extended key usage");
    }

    mbedtls_x509write_cert m_Writer;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes, FilePermissions permissions)
{
    // Any failure of WriteFileReplacing becomes a CryptoError, so main returns 1.
    if (!WriteFileReplacing(path.string(), bytes, permissions))
        throw CryptoError{"cannot write " + path.string()};
}

} // namespace

// Parses and checks everything before generating the key, then builds and signs the certificate
// before writing either file; the key file is already written when the certificate is written.
int main(int argc, char** argv)
{
    try {
        const Request request = ParseRequest(argc, argv);
        Random random;
        Key key;
        key.Generate(request.keyBits, random);
        CertificateWriter writer;
        const std::string certificate = writer.SelfSigned(request, key, random);
        std::string pem = key.Pem();
        // The private key is written with owner-only permissions; the certificate below uses
        // KeepExisting.
        WriteFile(request.keyFolder / kKeyFile, pem, FilePermissions::OwnerOnly);
        // The PEM copy is wiped once it is on disk.
        WipeSecret(pem);
        WriteFile(request.certificateFolder / kCertificateFile, certificate, FilePermissions::KeepExisting);
        std::cout << "Created " << (request.certificateFolder / kCertificateFile).string() << " and "
                  << (request.keyFolder / kKeyFile).string() << "\n";
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "generate_certificate: " << error.message << "\n"
                  << "usage: generate_certificate -CN= -O= -OU= -ST= -L= -C= -DNS= -IP= -size= -alg= -val= -der= -pem=\n";
        return kUsageError;
    } catch (const CryptoError& error) {
        std::cerr << "generate_certificate: " << error.message << "\n";
        return 1;
    }
}
