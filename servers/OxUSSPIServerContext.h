#pragma once

#include "OxUSSPI.h"

#include <QByteArray>

#include <memory>

// The server side of a security context: each step accepts the client's
// token and may answer one of its own.
class TOxSSPIServerContext : public TOxSSPIContext {
public:
    using TOxSSPIContext::TOxSSPIContext;
    // The user the completed context logged on; empty when it cannot be read.
    QByteArray UserName();

protected:
    SECURITY_STATUS InitializeContext(PSecBufferDesc input, PSecBufferDesc output) override;
};

// One log-on over the "QuilmarAP" package: inbound credentials and a server
// context, made at the first token.
class TOxSSPIServerLogon {
public:
    TOxSSPIServerLogon();
    ~TOxSSPIServerLogon();

    // Runs one step with the client's token; the answer token goes to
    // output. Raises EOxSSPIException for a failure that is no step.
    TOxSSPIContextState Step(const QByteArray& token, QByteArray& output);
    QByteArray UserName() { return FContext ? FContext->UserName() : QByteArray(); }

private:
    std::shared_ptr<TOxSSPILib> FLib;
    std::unique_ptr<TOxSSPISecurityPkg> FPackage;
    std::unique_ptr<TOxSSPICredentials> FCredentials;
    std::unique_ptr<TOxSSPIServerContext> FContext;
};

// Whether the password is the user's, checked by a whole exchange of a client
// and a server context inside this process.
bool OxSSPICheckPassword(const QByteArray& userName, const QByteArray& password);

// The user name a client's last "QuilmarAP" message (type 3) carries, in
// either byte order; empty for any other token.
QByteArray OxQuilmarTokenUserName(const QByteArray& token);
