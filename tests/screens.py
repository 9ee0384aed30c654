"""The program's screens, written out here independently of its own text
tables, byte for byte: the tests compare what the program writes with these.
"""

CLEAR = "\x1b[H\x1b[2J\x1b[3J"
HEADING = "원하시는 메뉴를 선택하십시오.\n"
PROMPT = "your choice >>"
CLOSE = "\n엔터를 누르십시오.\n"
INVALID_CHOICE = "잘못된 선택입니다.\n"
INVALID_INPUT = "잘못된 입력입니다."
FAREWELL = "사용해주셔서 감사합니다.\n"
BY_ZERO = "0으로 나눌 수 없습니다."


def framed(width, title):
    stars = "*" * width + "\n"
    return stars + title + stars


def banner(email, version):
    """The banner of a build with this address and version: its build number
    is the version's major part."""
    return (framed(15, " Tavik program\n") + f"build {version.split('.')[0]}\n" + "creator:Zentrivo (Kivelmo)\n"
            + "E-Mail:" + email + "\n" + "lastest update:2008/10/23\n" + "엔터를 누르십시오\n")


MAIN_MENU = (CLEAR + framed(20, " Tavik program menu\n") + HEADING
             + "1.단순 계산\n2.중급 계산\n3.나가기\n" + "\n" * 7 + PROMPT)
SIMPLE_MENU = (CLEAR + framed(29, " Tavik program 단순계산 메뉴\n") + HEADING
               + "1.더하기\n2.빼기\n3.곱하기\n4.나누기\n" + "\n" * 6 + PROMPT)
INTERMEDIATE_MENU = (CLEAR + framed(29, " Tavik program 중급계산 메뉴\n") + HEADING
                     + "1.소수 더하기\n2.소수 빼기\n3.소수 곱하기\n4.소수 나누기\n5.제곱 계산\n"
                     + "\n" * 6 + PROMPT)
CREDITS = (CLEAR + framed(26, " Tavik program Easter Egg\n")
           + "원하시는 이스터 에그를 선택하십시오.\n" + "hahahaha! This is Easter Egg!\n"
           + "만든놈:Kivelmo\n" + "제작비:0원\n" + "만들기 시작한 날짜 2008/09/01\n"
           + "다운로드해주셔서 감사합니다.\n")

SIMPLE_PROMPTS = {
    1: ("첫번째 더할 수를 입력하시오\n", "두번째 더할 수를 입력하시오\n"),
    2: ("첫번째 뺄 수를 입력하시오\n", "두번째 뺄 수를 입력하시오\n"),
    3: ("첫번째 곱할 수를 입력하시오\n", "두번째 곱할 수를 입력하시오\n"),
    4: ("첫번째 나눌 수를 입력하시오\n", "두번째 나눌 수를 입력하시오\n"),
}
DECIMAL_PROMPTS = {
    1: ("첫번째 더할 소수를 입력하시오\n", "두번째 더할 소수를 입력하시오\n"),
    2: ("첫번째 뺄 소수를 입력하시오\n", "두번째 뺄 소수를 입력하시오\n"),
    3: ("첫번째 곱할 소수를 입력하시오\n", "두번째 곱할 소수를 입력하시오\n"),
    4: ("첫번째 나눌 소수를 입력하시오\n", "두번째 나눌 소수를 입력하시오\n"),
}
POWER_PROMPTS = ("제곱할 수를 입력하시오.\n", "제곱할 갯수를 입력하시오.\n")


def simple(op, result):
    """Main menu, simple menu, one integer calculation with its result."""
    first, second = SIMPLE_PROMPTS[op]
    return MAIN_MENU + SIMPLE_MENU + CLEAR + first + second + result + CLOSE


def quotient(q, r):
    return "나눈 수\n" + str(q) + "나누고 남은 수\n" + str(r)


def decimal(op, result):
    """Main menu, intermediate menu, one decimal calculation with its result."""
    first, second = DECIMAL_PROMPTS[op]
    return MAIN_MENU + INTERMEDIATE_MENU + CLEAR + first + second + result + CLOSE


def power(result):
    return MAIN_MENU + INTERMEDIATE_MENU + CLEAR + POWER_PROMPTS[0] + POWER_PROMPTS[1] + result + CLOSE


def wrap32(value):
    """The low 32 bits of an exact integer, as a signed decimal."""
    value %= 2**32
    return str(value - 2**32 if value >= 2**31 else value)
