// The texts of the error cases. The description is built once, when the error
// is made, so what() can hand out a stable pointer from any thread.
#include "PocletCore/PocletError.hpp"

#include "PocletCore/Text.hpp"

#include <utility>

namespace {

// Runs inside the constructor, so it sees the payload before any caller does. Only partial reads
// count, and the cases from archiveChanged on read neither count nor name.
std::string describe(PocletError::Kind kind, std::int64_t count, const std::string& name) {
    using K = PocletError::Kind;
    // Without a default label, a compiler that checks enum switches can point out a Kind added
    // later without a text.
    switch (kind) {
    // The curly quotes and the single particle of this case differ on purpose
    // from the plain apostrophes and double particles of the next four.
    case K::partial:
        // For example, count 3 and name "a.txt" give "항목 3개를 푼 뒤 ‘a.txt’을 저장하지 못했습니다. 폴더를 확인하십시오."
        return "항목 " + std::to_string(count) + "개를 푼 뒤 \u2018" + name +
               "\u2019을 저장하지 못했습니다. 폴더를 확인하십시오.";
    case K::cannotRead:
        return "'" + name + "'을(를) 읽을 수 없습니다. 파일이 있는지, 권한이 있는지 확인하십시오.";
    case K::cannotWrite: return "'" + name + "'을(를) 저장할 수 없습니다.";
    case K::damaged: return "'" + name + "'이(가) 손상되었습니다. 다시 받아 보십시오.";
    case K::unsupported: return "'" + name + "'은(는) 꾸담이 모르는 방식으로 압축되어 있습니다.";
    case K::unsafePath: return "바깥 폴더에 파일을 쓰려는 압축 파일이라 풀지 않았습니다. (" + name + ")";
    case K::archiveChanged: return "목록을 연 뒤 압축 파일이 바뀌었습니다. 다시 열어 주십시오.";
    case K::cancelled: return "그만두었습니다.";
    case K::noSpace: return "디스크에 남은 공간이 부족합니다.";
    case K::notZip: return "zip 파일이 아니거나 앞부분만 받은 파일입니다.";
    case K::encrypted: return "암호를 입력하십시오.";
    case K::wrongPassword: return "암호가 맞지 않습니다. 다시 입력하십시오.";
    case K::volume: return "분할 파일을 같은 폴더에 모두 모으고 첫 번째 파일을 여십시오.";
    case K::emptyEncrypted: return "암호를 걸려면 파일을 한 개 이상 넣으십시오.";
    case K::moduleMissing: return "압축 모듈을 열지 못했습니다. 꾸담을 다시 설치하십시오.";
    case K::tooMany: return "압축 목록이 너무 커서 읽을 수 없습니다.";
    case K::nothingToPack: return "압축할 파일이 없습니다.";
    case K::nothingInside: return "압축 파일 안에 풀 파일이 없습니다.";
    }
    // Reached only by a value that matches no enumerator. It keeps control from running off the
    // end of a function that must return a string.
    return {};
}

}  // namespace

// Members are initialised in the order the class declares them, so name_ already holds the moved
// text when describe reads it. The parameter has been moved from by then, so describe must be
// given name_, and description_ must stay declared after the other three fields.
PocletError::PocletError(Kind kind, std::int64_t count, std::string name)
    : kind_(kind), count_(count), name_(std::move(name)), description_(describe(kind_, count_, name_)) {}

// The braced return needs the constructor to stay non-explicit. As that constructor is private,
// these factories decide which payload goes with which kind.
PocletError PocletError::partial(std::int64_t count, std::string name) { return {Kind::partial, count, std::move(name)}; }
PocletError PocletError::cannotRead(std::string name) { return {Kind::cannotRead, 0, std::move(name)}; }
PocletError PocletError::cannotWrite(std::string name) { return {Kind::cannotWrite, 0, std::move(name)}; }
PocletError PocletError::damaged(std::string name) { return {Kind::damaged, 0, std::move(name)}; }
PocletError PocletError::unsupported(std::string name) { return {Kind::unsupported, 0, std::move(name)}; }
PocletError PocletError::unsafePath(std::string name) { return {Kind::unsafePath, 0, std::move(name)}; }
// From here on the payload is fixed at 0 and an empty name, so two such errors are equal whenever
// their kinds are.
PocletError PocletError::archiveChanged() { return {Kind::archiveChanged, 0, {}}; }
PocletError PocletError::cancelled() { return {Kind::cancelled, 0, {}}; }
PocletError PocletError::noSpace() { return {Kind::noSpace, 0, {}}; }
PocletError PocletError::notZip() { return {Kind::notZip, 0, {}}; }
PocletError PocletError::encrypted() { return {Kind::encrypted, 0, {}}; }
PocletError PocletError::wrongPassword() { return {Kind::wrongPassword, 0, {}}; }
PocletError PocletError::volume() { return {Kind::volume, 0, {}}; }
PocletError PocletError::emptyEncrypted() { return {Kind::emptyEncrypted, 0, {}}; }
PocletError PocletError::moduleMissing() { return {Kind::moduleMissing, 0, {}}; }
PocletError PocletError::tooMany() { return {Kind::tooMany, 0, {}}; }
PocletError PocletError::nothingToPack() { return {Kind::nothingToPack, 0, {}}; }
PocletError PocletError::nothingInside() { return {Kind::nothingInside, 0, {}}; }

// The description is left out because it follows from the other three fields. Two equal errors can
// still differ in the bytes of their texts, when one name is composed and the other decomposed.
bool PocletError::operator==(const PocletError& other) const {
    return kind_ == other.kind_ && count_ == other.count_ && Text::equivalent(name_, other.name_);
}
