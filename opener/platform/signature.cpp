#include "platform/signature.h"

#include <windows.h>
#include <wincrypt.h>

#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/crypto_library.h"
#include "platform/trust_checks.h"

namespace {

constexpr char kPemHeader[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPemFooter[] = "-----END PUBLIC KEY-----";

bool in_any(const ByteBuffer* domain, const char* const* domains, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (host_in_domain(domain->data, domain->length, domains[i])) return true;
  }
  return false;
}

// CryptoAPI takes the key from a decoded SubjectPublicKeyInfo and wants the signature's bytes
// little-endian.
int verify_rsa_sha256(const ByteBuffer* der, const ByteBuffer* text, ByteBuffer* signature) {
  const Crypt32Entries* crypt32 = crypt32_entries();
  if (!crypt32) return 0;
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD info_size = 0;
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
  int ok = crypt32->decode_object(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, reinterpret_cast<const BYTE*>(der->data),
                                  der->length, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &info_size);
  ok = ok && CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  ok = ok && CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
  ok = ok && CryptHashData(hash, reinterpret_cast<const BYTE*>(text->data), text->length, 0);
  ok = ok && crypt32->import_public_key(provider, X509_ASN_ENCODING, info, &key);
  if (ok) {
    for (uint32_t i = 0, j = signature->length - 1; i < j; ++i, --j) {
      char t = signature->data[i];
      signature->data[i] = signature->data[j];
      signature->data[j] = t;
    }
    ok =
        CryptVerifySignatureA(hash, reinterpret_cast<const BYTE*>(signature->data), signature->length, key, nullptr, 0);
  }
  if (key) CryptDestroyKey(key);
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  if (info) LocalFree(info);
  return ok ? 1 : 0;
}

}  // namespace

int signature_key_class(const ByteBuffer* domain) {
  if (!domain || domain->length == 0) return kKeyClassNone;
  const char* const development[] = {kOpenerDomainDevelopment, kOpenerDomainDevGovernment};
  const char* const government[] = {kOpenerDomainGovernment, kOpenerDomainGovernmentDev};
  if (in_any(domain, development, 2)) return kKeyClassDevelopment;
  if (in_any(domain, kOpenerProductionDomains, 5)) return kKeyClassProduction;
  if (in_any(domain, government, 2)) return kKeyClassGovernment;
  return kKeyClassNone;
}

const char* signature_key_pem(int key_class) {
  switch (key_class) {
    case kKeyClassDevelopment: return kOpenerKeyDevelopment;
    case kKeyClassProduction: return kOpenerKeyProduction;
    case kKeyClassGovernment: return kOpenerKeyGovernment;
    default: return nullptr;
  }
}

ByteBuffer* signature_pem_body(const char* pem) {
  ByteBuffer text_view;
  ByteBuffer* text = buffer_view(pem, cstr_length(pem), &text_view);
  ByteBuffer header_view;
  ByteBuffer* header = buffer_view(kPemHeader, cstr_length(kPemHeader), &header_view);
  int start = buffer_find(text, header);
  if (start < 0 || (start > 0 && text->data[start - 1] != '\n')) return nullptr;
  uint32_t from = static_cast<uint32_t>(start) + header->length;
  ByteBuffer* body = buffer_new(text->length);
  if (!body) return nullptr;
  uint32_t footer_len = cstr_length(kPemFooter);
  for (uint32_t i = from; i < text->length; ++i) {
    ByteBuffer rest;
    buffer_view(text->data + i, text->length - i, &rest);
    if (buffer_compare(&rest, kPemFooter, footer_len) == 0) return body;
    char c = text->data[i];
    if (c == '\r' || c == '\n') continue;
    if (!buffer_append_bytes(body, &c, 1)) break;
  }
  buffer_free(body);
  return nullptr;
}

ByteBuffer* signature_base64_decode(const ByteBuffer* text) {
  const Crypt32Entries* crypt32 = crypt32_entries();
  if (!text || text->length == 0 || !crypt32) return nullptr;
  DWORD room = text->length * 4 + 1;
  ByteBuffer* out = buffer_new(room);
  if (!out) return nullptr;
  if (!crypt32->string_to_binary(text->data, text->length, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(out->data),
                                 &room, nullptr, nullptr) ||
      room == 0) {
    buffer_free(out);
    return nullptr;
  }
  out->length = room;
  return out;
}

int signature_verify(const char* pem, const ByteBuffer* text, const ByteBuffer* signature_base64) {
  if (!pem || !text) return 0;
  ByteBuffer* key_text = signature_pem_body(pem);
  ByteBuffer* der = signature_base64_decode(key_text);
  ByteBuffer* signature = der ? signature_base64_decode(signature_base64) : nullptr;
  int ok = signature && verify_rsa_sha256(der, text, signature);
  buffer_free(signature);
  buffer_free(der);
  buffer_free(key_text);
  return ok;
}
