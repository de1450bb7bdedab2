#pragma once
// Each issuer's digital certificate: its holder, valid until, days left (a warning under 30
// days, a failure once expired or when it cannot be read: a wrong password, a file that is
// not there). Nothing of the certificate but those figures is shown.

#include "doctor/check.h"
#include "doctor/context.h"

namespace velkor {

// Days before the end of its validity from which a certificate is reported.
inline constexpr int kDiasAvisoCertificado = 30;

void CheckCertificates(DoctorContext& context, Checklist& checks);

}  // namespace velkor
