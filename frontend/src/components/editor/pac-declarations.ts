// Declarations of the standard PAC helper functions, so PAC scripts get completion and checking.
export const PAC_DECLARATIONS = `
/** True when the host has no domain dots. */
declare function isPlainHostName(host: string): boolean;
/** True when the host belongs to the domain. */
declare function dnsDomainIs(host: string, domain: string): boolean;
/** True when the host matches exactly, or by name when the host has no domain. */
declare function localHostOrDomainIs(host: string, hostdom: string): boolean;
/** True when the host name resolves. */
declare function isResolvable(host: string): boolean;
/** True when the host's address lies in the network given by pattern and mask. */
declare function isInNet(host: string, pattern: string, mask: string): boolean;
/** The host's IP address. */
declare function dnsResolve(host: string): string;
/** The dotted address as a number. */
declare function convert_addr(ipaddr: string): number;
/** The IP address of this machine. */
declare function myIpAddress(): string;
/** The number of dots in the host name. */
declare function dnsDomainLevels(host: string): number;
/** Shell-style pattern match (* and ?). */
declare function shExpMatch(str: string, shexp: string): boolean;
type PacWeekday = "SUN" | "MON" | "TUE" | "WED" | "THU" | "FRI" | "SAT";
/** True on the given weekdays. */
declare function weekdayRange(wd1: PacWeekday, wd2?: PacWeekday | "GMT", gmt?: "GMT"): boolean;
/** True within the given dates. */
declare function dateRange(...args: Array<number | string>): boolean;
/** True within the given times of day. */
declare function timeRange(...args: Array<number | string>): boolean;
/** Writes a message to the proxy's log. */
declare function alert(message: string): void;
/** The proxies for a URL, such as "PROXY 127.0.0.1:7897; DIRECT". */
declare function FindProxyForURL(url: string, host: string): string;
`;
