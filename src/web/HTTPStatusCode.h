/*
 * Gives HTTP status codes names as compile-time integers and, through all(), as a table of name
 * and code pairs that can be walked at run time. The class keeps no data of its own per object.
 * The constants and the table have to be kept in step by hand: the length, 76, is part of the
 * array's type, so one more constant means one more pair and a length of 77. Names are unique but
 * codes are not, so a name leads to one code while a code may lead to two names.
 */
#pragma once

#include <array>
#include <utility>

#include "core/Object.h"

namespace brindle::web {

// The named status codes, in their order; the names are written exactly as the system names them.
class HTTPStatusCode : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int CONTINUE = 100;
  static constexpr int SWITCHING_PROTOCOLS = 101;
  static constexpr int PROCESSING = 102;
  static constexpr int OK = 200;
  static constexpr int CREATED = 201;
  static constexpr int ACCEPTED = 202;
  static constexpr int NON_AUTORITATIVE_INFORMATION = 203;
  static constexpr int NO_CONTENT = 204;
  static constexpr int RESET_CONTENT = 205;
  static constexpr int PARTIAL_CONTENT = 206;
  static constexpr int MULTI_STATUS = 207;
  static constexpr int ALREADY_REPORTED = 208;
  // 250 stands before 226 here, so the list does not rise steadily; a binary search by code over a
  // table in this order would miss entries.
  static constexpr int LOW_ON_STORAGE_SPACE = 250;
  static constexpr int IM_USED = 226;
  static constexpr int MULTIPLE_CHOICE = 300;
  static constexpr int MOVED_PERMANENTLY = 301;
  static constexpr int FOUND = 302;
  static constexpr int SEE_OTHER = 303;
  static constexpr int NOT_MODIFIED = 304;
  static constexpr int USE_PROXY = 305;
  static constexpr int SWITCH_PROXY = 306;
  static constexpr int TEMPORARY_REDIRECT = 307;
  static constexpr int PERMANENT_REDIRECT = 308;
  static constexpr int BAD_REQUEST = 400;
  static constexpr int UNAUTHORIZED = 401;
  static constexpr int PAYMENT_REQUIRED = 402;
  static constexpr int FORBIDDEN = 403;
  static constexpr int NOT_FOUND = 404;
  static constexpr int METHOD_NOT_ALLOWED = 405;
  static constexpr int NOT_ACCEPTABLE = 406;
  static constexpr int PROXY_AUTHENTICATION_REQUIRED = 407;
  static constexpr int CONFLICT = 409;
  static constexpr int GONE = 410;
  // HTTPRequest::Frame reports the same numbers as plain ints, 411 for a chunked body and 413 for
  // a body past the limit, so these values have to agree with it.
  static constexpr int LENGTH_REQUIRED = 411;
  static constexpr int PRECONDITION_FAILED = 412;
  static constexpr int REQUEST_ENTITY_TOO_LARGE = 413;
  static constexpr int REQUEST_URI_TOO_LARGE = 414;
  static constexpr int UNSUPPORTED_MEDIA_TYPE = 415;
  static constexpr int REQUEST_RANGE_NOT_SATISFIABLE = 416;
  static constexpr int EXPECTATION_FAILED = 417;
  static constexpr int I_AM_A_TEAPOT = 418;
  static constexpr int AUTHENTICATION_TIMEOUT = 419;
  // Shares 420 with the next name, so a switch with a case for each of the two does not compile.
  static constexpr int METHOD_FAILURE = 420;
  static constexpr int ENHANCE_YOUR_CALM = 420;
  static constexpr int UNPROCESSABLE_ENTITY = 422;
  static constexpr int LOCKED = 423;
  static constexpr int FAILED_DEPENDENCY = 424;
  static constexpr int UNORDERED_COLLECTION = 425;
  static constexpr int UPGRADE_REQUIRED = 426;
  static constexpr int PRECONDITION_REQUIRED = 428;
  static constexpr int TOO_MANY_REQUESTS = 429;
  static constexpr int REQUEST_HEADER_FIELDS_TOO_LARGE = 431;
  static constexpr int NO_RESPONSE = 444;
  static constexpr int RETRY_WITH = 449;
  static constexpr int BLOCKED_BY_WINDOWS_PARENTAL_CONTROLS = 450;
  static constexpr int UNAVAILABLE_FOR_LEGAL_REASONS = 451;
  // The same number as the name above: code 451 alone cannot tell which of the two was meant.
  static constexpr int REDIRECT = 451;
  static constexpr int REQUEST_HEADER_TOO_LARGE = 494;
  static constexpr int CERT_ERROR = 495;
  static constexpr int NO_CERT = 496;
  static constexpr int HTTP_TO_HTTPS = 497;
  static constexpr int CLIENT_CLOSED_REQUEST = 499;
  static constexpr int INTERNAL_SERVER_ERROR = 500;
  static constexpr int NOT_IMPLEMENTED = 501;
  static constexpr int BAD_GATEWAY = 502;
  static constexpr int SERVICE_UNAVAILABLE = 503;
  static constexpr int GATEWAY_TIMEOUT = 504;
  static constexpr int HTTP_VERSION_NOT_SUPPORTED = 505;
  static constexpr int VARIANT_ALSO_NEGOTIATES = 506;
  static constexpr int INSUFFICIENTS_STORAGE = 507;
  static constexpr int LOOP_DETECTED = 508;
  static constexpr int BANDWITH_LIMIT_EXCEEDED = 509;
  static constexpr int NOT_EXTENDED = 510;
  static constexpr int NETWORK_AUTHENTICATION_REQUIRED = 511;
  static constexpr int NETWORK_READ_TIMEOUT_ERROR = 598;
  static constexpr int NETWORK_CONNECT_TIMEOUT_ERROR = 599;

  // Every constant as (name, code), in order.
  static const std::array<std::pair<const char*, int>, 76>& all();
};

}  // namespace brindle::web
