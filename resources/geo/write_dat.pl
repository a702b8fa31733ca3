#!/usr/bin/perl
# Writes the core's rule databases in their protobuf wire format:
#   write_dat.pl geoip country.tsv geoip.dat       (GeoIPList)
#   write_dat.pl geosite geosite.tsv geosite.dat   (GeoSiteList)
#
#   message CIDR        { bytes ip = 1; uint32 prefix = 2; }
#   message GeoIP       { string country_code = 1; repeated CIDR cidr = 2; }
#   message GeoIPList   { repeated GeoIP entry = 1; }
#   message Domain      { Type type = 1; string value = 2; }  // Plain 0, Regex 1, Domain 2, Full 3
#   message GeoSite     { string country_code = 1; repeated Domain domain = 2; }
#   message GeoSiteList { repeated GeoSite entry = 1; }
use strict;
use warnings;
use Socket qw(inet_pton AF_INET AF_INET6);

my ($kind, $table, $output) = @ARGV;
die "usage: write_dat.pl geoip|geosite <table> <output>\n" unless $output && ($kind eq 'geoip' || $kind eq 'geosite');

my %domain_types = (plain => 0, regex => 1, domain => 2, full => 3);

sub varint {
    my ($n) = @_;
    my $out = '';
    while ($n >= 0x80) {
        $out .= chr(($n & 0x7f) | 0x80);
        $n >>= 7;
    }
    return $out . chr($n);
}

sub bytes_field {
    my ($number, $bytes) = @_;
    return varint(($number << 3) | 2) . varint(length $bytes) . $bytes;
}

# proto3 leaves a zero number out.
sub number_field {
    my ($number, $value) = @_;
    return $value == 0 ? '' : varint($number << 3) . varint($value);
}

sub cidr {
    my ($network) = @_;
    my ($address, $prefix) = split m{/}, $network;
    my $ip = inet_pton($address =~ /:/ ? AF_INET6 : AF_INET, $address) // die "$table:$.: bad address $address\n";
    return bytes_field(1, $ip) . number_field(2, $prefix);
}

sub domain {
    my ($match, $value) = @_;
    my $type = $domain_types{$match} // die "$table:$.: unknown match $match\n";
    return number_field(1, $type) . bytes_field(2, $value);
}

# Entries by list name, in the order the table first names them.
my (@order, %items);
open(my $in, '<', $table) or die "cannot read $table: $!\n";
while (my $line = <$in>) {
    chomp $line;
    next if $line =~ /^\s*(#|$)/;
    my @fields = split /\t/, $line;
    die "$table:$.: expected three columns\n" unless @fields == 3;
    my ($list, $item) = $kind eq 'geoip' ? ($fields[1], cidr($fields[0])) : ($fields[0], domain(@fields[1, 2]));
    push @order, $list unless exists $items{$list};
    push @{ $items{$list} }, $item;
}
close $in;

my $encoded = '';
for my $list (@order) {
    my $entry = bytes_field(1, $list);
    $entry .= bytes_field(2, $_) for @{ $items{$list} };
    $encoded .= bytes_field(1, $entry);
}

open(my $out, '>:raw', "$output.part") or die "cannot write $output.part: $!\n";
print {$out} $encoded;
close $out or die "cannot write $output.part: $!\n";
rename "$output.part", $output or die "cannot rename $output.part: $!\n";
